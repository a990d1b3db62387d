#pragma once

// settings.xml comparison and merge in one include.

#include "deckhort/settings_diff/apply.h"
#include "deckhort/settings_diff/diff.h"
#include "deckhort/settings_diff/identity.h"
#include "deckhort/settings_diff/rules.h"
#include "deckhort/settings_diff/xml_document.h"
#include "deckhort/settings_diff/xml_writer.h"
