#pragma once

// The PDF library: a PDF's pages, fonts and text read, laid out and written as Markdown.

#include "veltrane/backend.hpp"
#include "veltrane/cleanup.hpp"
#include "veltrane/document.hpp"
#include "veltrane/layout.hpp"
#include "veltrane/log.hpp"
#include "veltrane/metadata.hpp"
#include "veltrane/options.hpp"
#include "veltrane/parser.hpp"
#include "veltrane/pdf_to_markdown.hpp"
#include "veltrane/pdf_error.hpp"
#include "veltrane/render.hpp"
#include "veltrane/result.hpp"
#include "veltrane/tables.hpp"
#include "veltrane/text_spans.hpp"
#include "veltrane/to_unicode.hpp"
