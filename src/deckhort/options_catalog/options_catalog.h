#pragma once

// The options catalog in one include: the store, the page parser and the update.

#include "deckhort/options_catalog/parser.h"
#include "deckhort/options_catalog/store.h"
#include "deckhort/options_catalog/update.h"
