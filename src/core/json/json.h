#pragma once
// The JSON layer: one include for the value type, the reader, the writers, records and the
// canonical form.

#include "core/json/canonical.h"  // IWYU pragma: export
#include "core/json/reader.h"     // IWYU pragma: export
#include "core/json/record.h"     // IWYU pragma: export
#include "core/json/value.h"      // IWYU pragma: export
#include "core/json/writer.h"     // IWYU pragma: export
