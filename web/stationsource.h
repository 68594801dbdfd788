#pragma once

#include "web/pagesource.h"

#include <QDateTime>
#include <functional>

class StationStore;

// The page's quick keys, modes and station search over the program's
// stations: the quick keys as VELM.INI [QUICK KEY] holds them, the search
// through the station store's one search statement, read a page at a time.
class StationPageSource : public PageSource
{
public:
    StationPageSource(StationStore &store, QString iniFile);

    QList<web::QuickKey> quickKeys() const override;
    QStringList modes() const override;
    QList<web::StationRow> search(const web::SearchRequest &request, int limit, bool *more,
                                  QString *error) override;

    // The clock "on the air now" reads (UTC; a test may hand another).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

private:
    StationStore &m_store;
    QString m_iniFile;
    std::function<QDateTime()> m_clock;
};
