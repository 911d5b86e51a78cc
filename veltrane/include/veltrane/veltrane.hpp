#pragma once

// The PDF library: reading a PDF's pages, fonts and text.

#include "veltrane/backend.hpp"
#include "veltrane/document.hpp"
#include "veltrane/layout.hpp"
#include "veltrane/log.hpp"
#include "veltrane/metadata.hpp"
#include "veltrane/options.hpp"
#include "veltrane/pdf_error.hpp"
#include "veltrane/result.hpp"
#include "veltrane/tables.hpp"
#include "veltrane/text_spans.hpp"
#include "veltrane/to_unicode.hpp"
