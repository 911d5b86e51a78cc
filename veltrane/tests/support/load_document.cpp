/*
 * Loads test PDF bytes into a backend, recording a non-fatal failure and substituting an empty
 * page when loading fails.
 */
#include <gtest/gtest.h>

#include "support/pdf_writer.hpp"

namespace veltrane::testing {

DocumentBackend load_document(std::string_view bytes) {
  Result<DocumentBackend> loaded = DocumentBackend::load(bytes);
  if (!loaded) {
    ADD_FAILURE() << loaded.error().display_text();
    return std::move(DocumentBackend::load(one_page_pdf("")).value());
  }
  return std::move(loaded).value();
}

}  // namespace veltrane::testing
