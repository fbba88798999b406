// The quote download and refresh, and the program's own host names.
#pragma once

#include "winapi.h"

// The device's network map points these at the quote service, so the
// names need not resolve anywhere else.
#define QuoteServerHost u"quotes.zeb.test"
#define PortalHost u"portal.zeb.test"
#define MakerHost u"www.tandleworks.zeb.test"

int RefreshQuotes();
