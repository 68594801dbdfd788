#pragma once

#include "stations/searchstatement.h"
#include "stations/stationstore.h"
#include "tuning/stationscanlist.h"

#include <optional>

// A station scan over the result of a search, read from the engine a page
// at a time by keyset on the result's order as the scan reaches it: from
// the station with key first (nothing: the first row) to the end, and the
// whole result on every later pass. A page that cannot be read just then
// (a locked file, a server away) ends the pass; the next pass tries again.
// The store must outlive the list.
StationScanList searchScanList(const StationStore &store, const SearchCriteria &criteria,
                               const std::optional<ResultKey> &first);
