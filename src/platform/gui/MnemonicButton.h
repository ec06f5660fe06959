// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QKeySequence>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QStyleOptionButton>

// A button with an access key. The caption keeps its plain text (the program
// compares captions, and each caption is the program's own), while the
// letter of the key is underlined where the caption marks it with "&".
template <class Button> class WithMnemonic : public Button {
public:
    using Button::Button;

    // A caption with "&" before the letter to underline; Alt+that letter
    // presses the button. A button whose caption changes (Start/Stop) is given
    // each caption, all marking the same letter.
    void addMnemonicCaption(const QString& marked) {
        const qsizetype at = marked.indexOf(QLatin1Char('&'));
        if (at < 0 || at + 1 >= marked.size())
            return;
        QString plain = marked;
        plain.remove(at, 1);
        marks_.insert(plain, at);
        this->setShortcut(
            QKeySequence(Qt::ALT | static_cast<Qt::Key>(marked.at(at + 1).toUpper().unicode())));
    }
    // A key for a caption without a letter ("+", "-").
    void setAccessKey(const QKeySequence& keys) { this->setShortcut(keys); }

protected:
    void initStyleOption(QStyleOptionButton* option) const override {
        Button::initStyleOption(option);
        const auto mark = marks_.constFind(option->text);
        QString text = option->text;
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        if (mark != marks_.constEnd()) {
            // Each "&" before the mark became two.
            const qsizetype doubled = option->text.left(*mark).count(QLatin1Char('&'));
            text.insert(*mark + doubled, QLatin1Char('&'));
        }
        option->text = text;
    }

private:
    QHash<QString, qsizetype> marks_;
};

using MnemonicButton = WithMnemonic<QPushButton>;
using MnemonicRadioButton = WithMnemonic<QRadioButton>;
