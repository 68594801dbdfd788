#pragma once

#include "web/protocol.h"

#include <QList>
#include <QStringList>

// What the page reads besides the control interface's state: the quick
// keys, the modes the receiver takes, and pages of a station search.
class PageSource
{
public:
    virtual ~PageSource() = default;
    virtual QList<web::QuickKey> quickKeys() const = 0;
    virtual QStringList modes() const = 0;
    // At most limit rows of the search's result after the request's key;
    // more says whether rows follow.
    virtual QList<web::StationRow> search(const web::SearchRequest &request, int limit, bool *more,
                                          QString *error) = 0;
};
