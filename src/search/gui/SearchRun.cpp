#include "search/gui/SearchRun.h"

#include "app/Form1.h"
#include "filelist/FileListModel.h"
#include "platform/gui/ActivityTracker.h"
#include "results/ResultsModel.h"
#include "search/FileNameFromPath.h"

#include <algorithm>
#include <cmath>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <utility>

namespace {
const QString kLocation = QStringLiteral("in Tessaly2021/08/31.Form1.PushButton7_Click ");
const QString kStart = QStringLiteral("Start Searching");
const QString kStop = QStringLiteral("Stop Searching");

// The window stays responsive: the UI thread works at most this long before
// it lets pending events through.
constexpr qint64 kSliceMs = 15;

// Only blanks count here, as the check has always done.
bool blankOnly(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c == QLatin1Char(' '); });
}

QString failureText(const FileOutcome& f) {
    return QStringLiteral("Error reading ") + f.path + QStringLiteral("\r\nerror:") + f.failure.reason +
           QStringLiteral("\r\nLine:") + QString::number(f.failure.line) + QStringLiteral("\r\nposition:") +
           QString::number(f.failure.column);
}
} // namespace

SearchRun::SearchRun(Form1& form) : QObject(&form), form_(form) {
    setObjectName(QStringLiteral("SearchRun"));
    connect(form_.PushButton7, &QPushButton::clicked, this, &SearchRun::PushButton7_Click);
}

SearchRun::~SearchRun() = default;

SearchQuery SearchRun::queryFromControls() const {
    SearchQuery query;
    query.ignoreCase = form_.Option2->isChecked();
    if (form_.Option3->isChecked()) {
        query.mode = SearchQuery::Mode::SingleText;
        query.texts = QStringList{form_.Text1->text()};
    } else if (form_.Option4->isChecked()) {
        query.mode = SearchQuery::Mode::FindSets;
        for (int i = 0; i < form_.Combo1->count(); ++i)
            query.texts.append(form_.Combo1->itemText(i));
    }
    return query;
}

void SearchRun::PushButton7_Click() {
    const ErrorTrap t = form_.trap(kLocation);
    ActivityTracker& activities = form_.activities();
    if (t.condition(102, [&] { return form_.PushButton7->text() == kStop; })) {
        SearchStopped = true;
        // The window is at rest at once; the file in hand is still finished, and
        // nothing after it is shown.
        t.step(104, [&] { activities.letGo(activity_); });
        t.step(110, [&] { form_.PushButton7->setText(kStart); });
        if (engine_)
            engine_->stopAfter(position_);
        return;
    }
    // A refused press leaves a run that was stopped stopped: it still ends
    // after its file in hand.
    if (t.condition(114, [&] { return form_.Option3->isChecked() && blankOnly(form_.Text1->text()); })) {
        t.step(116, [&] { form_.message(QStringLiteral("You forgot to input search text")); });
        return;
    }
    if (t.condition(120, [&] { return form_.fileList()->count() == 0; })) {
        t.step(122, [&] { form_.message(QStringLiteral("No files added.")); });
        t.step(124, [&] { form_.PushButton7->setText(kStart); });
        return;
    }
    // A run stopped earlier may still be finishing its file in hand: it is dropped.
    dropRun();
    SearchStopped = false;
    t.step(128, [&] { form_.PushButton7->setText(kStop); });
    t.step(130, [&] {
        activity_ = activities.begin(ActivityTracker::Kind::SearchRun);
        activities.setCancel(activity_, [this] { cancel(); });
    });
    t.step(132, [&] { form_.results()->clear(); });
    t.step(134, [&] { startRun(); });
}

void SearchRun::dropRun() {
    engine_.reset();
    inHand_.reset();
    paths_.clear();
    form_.activities().end(std::exchange(activity_, 0));
}

void SearchRun::cancel() {
    // The window is closing: no message, nothing more appended.
    if (engine_)
        engine_->cancel();
    dropRun();
    const ErrorTrap t = form_.trap(kLocation);
    t.step(178, [&] { form_.PushButton7->setText(kStart); });
    Q_EMIT finished();
}

void SearchRun::startRun() {
    paths_ = form_.fileList()->rows();
    position_ = 0;
    rowsAppended_ = 0;
    engine_ = std::make_unique<SearchEngine>(queryFromControls(), paths_);
    if (fileHook_)
        engine_->setFileHook(fileHook_);
    engine_->setReadyCallback(
        [this] { QMetaObject::invokeMethod(this, &SearchRun::pump, Qt::QueuedConnection); });
    engine_->start();
    announce();
    schedulePump();
}

void SearchRun::announce() {
    const qsizetype rowsNow = form_.fileList()->count();
    const double m = static_cast<double>(rowsNow > 0 ? rowsNow : paths_.size());
    const double share = std::clamp(static_cast<double>(position_ + 1) / m * 100.0, 0.0, 100.0);
    // The run's caption goes before any other operation's.
    form_.activities().setProgress(activity_,
                                   QStringLiteral("Processing: ") + FileNameFromPath(paths_.at(position_)),
                                   static_cast<int>(std::nearbyint(share)));
    Q_EMIT fileAnnounced(static_cast<int>(position_ + 1));
}

void SearchRun::schedulePump() {
    if (pumpScheduled_)
        return;
    pumpScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        pumpScheduled_ = false;
        pump();
    });
}

void SearchRun::pump() {
    if (!engine_ || inMessage_ || inPump_)
        return;
    inPump_ = true;
    QElapsedTimer clock;
    clock.start();
    while (engine_) {
        if (clock.elapsed() >= kSliceMs) {
            schedulePump();
            break;
        }
        if (!inHand_) {
            inHand_ = engine_->takeReady();
            if (!inHand_)
                break; // the engine calls back when it is ready
            rowsAppended_ = 0;
        }
        FileOutcome& file = *inHand_;
        const std::size_t total = file.rows.size();
        if (rowsAppended_ < total) {
            const std::size_t count = std::min<std::size_t>(rowBatch, total - rowsAppended_);
            if (count == total) {
                form_.results()->appendRows(file.path, file.rows);
            } else {
                const auto first = file.rows.begin() + static_cast<std::ptrdiff_t>(rowsAppended_);
                form_.results()->appendRows(file.path,
                                            FoundRows(first, first + static_cast<std::ptrdiff_t>(count)));
            }
            rowsAppended_ += count;
            continue;
        }
        if (!file.ok) {
            file.ok = true; // shown once
            const QString text = failureText(file);
            // Nothing more is appended while the box is open.
            inMessage_ = true;
            const ErrorTrap t = form_.trap(kLocation);
            t.step(160, [&] { form_.message(text); });
            inMessage_ = false;
            continue;
        }
        inHand_.reset();
        if (SearchStopped || position_ + 1 >= paths_.size()) {
            inPump_ = false;
            finishRun();
            return;
        }
        ++position_;
        announce();
    }
    inPump_ = false;
}

void SearchRun::finishRun() {
    const ErrorTrap t = form_.trap(kLocation);
    // The pointer and the bar go back to rest unless another operation still holds them.
    t.step(170, [&] { dropRun(); });
    if (!SearchStopped)
        t.step(176, [&] { form_.message(QStringLiteral("Done.")); });
    t.step(178, [&] { form_.PushButton7->setText(kStart); });
    Q_EMIT finished();
}
