// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRandomGenerator>

// A number in [0, 1). Injected so that tests decide the home-page chance.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual double next() = 0;
};

class SystemRandomSource : public RandomSource {
public:
    double next() override { return QRandomGenerator::global()->generateDouble(); }
};
