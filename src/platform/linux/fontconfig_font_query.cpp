/*
 * Lists the installed fonts' family names, sorted and without duplicates, from a fontconfig
 * configuration loaded afresh on each call.
 */
#include <fontconfig/fontconfig.h>

#include <set>

#include "platform/font_query.hpp"

namespace tessoly::platform {

Result<std::vector<std::string>, std::string> FontconfigFontQuery::installed_families() {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return fail(std::string("fontconfig could not be initialised"));
  // An empty pattern matches every font; the object set limits what comes back to the family
  // names.
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(config, pattern, objects);
  std::set<std::string> families;
  if (fonts) {
    for (int i = 0; i < fonts->nfont; ++i) {
      FcChar8* family = nullptr;
      // A font may list several family names (localised ones); the first is its own.
      if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family) {
        // Copied here because the string belongs to the pattern and goes with FcFontSetDestroy.
        families.insert(reinterpret_cast<const char*>(family));
      }
    }
    FcFontSetDestroy(fonts);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  return std::vector<std::string>(families.begin(), families.end());
}

}  // namespace tessoly::platform
