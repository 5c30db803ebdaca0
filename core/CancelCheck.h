#pragma once
#include "core/HttpClient.h"
#include "core/ShowFinder.h"

// A reader's look at its search's token, taken every few XML nodes: often
// enough that a cancelled search stops using the processor at once, seldom
// enough to cost nothing. A null token never stops.
class cCancelCheck {
public:
    explicit cCancelCheck(const cCancelToken* token) : mToken(token) {}

    bool Stop() {
        if (mToken == nullptr || ++mCount < cShowFinder::kNodesPerCancelCheck) return false;
        mCount = 0;
        return mToken->IsCancelled();
    }

private:
    const cCancelToken* mToken;
    int mCount = 0;
};
