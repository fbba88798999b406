// A market whose every symbol moves in a straight line through time:
// charts of a known shape over whatever value range a test picks.
#pragma once

#include "market.h"

namespace quoted {

class RampMarket final : public Market {
public:
    // price at moment `at`, changing by perDay each day; no quotes before
    // since.
    RampMarket(double price, time_t at, double perDay, int decimals = 2, time_t since = 0)
        : price_(price), at_(at), perDay_(perDay), decimals_(decimals), since_(since)
    {
    }

    double perDay() const { return perDay_; }

    Quote quote(std::string_view, time_t now) const override
    {
        Quote q;
        if (now < since_)
            return q;
        q.available = true;
        q.name = "Ramp Test Co";
        q.decimals = decimals_;
        q.last = price_ + perDay_ * double(now - at_) / 86400.0;
        q.prevClose = *q.last - perDay_;
        q.tradeTime = now;
        return q;
    }

private:
    double price_;
    time_t at_;
    double perDay_;
    int decimals_;
    time_t since_;
};

}  // namespace quoted
