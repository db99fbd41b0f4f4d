/*
 * Turns a package into JSON text and back, driven by field tables. Each record type is tied to its
 * table through a `StrictRecord` specialisation, which must stand before the code that uses it.
 * Writing walks those tables recursively into one JSON value and then dumps it, while reading
 * hands the text to the strict reader for `Package`.
 */
#include "records/package.hpp"

#include "records/row_fields.hpp"

namespace vistora {

namespace records {

namespace {

const auto kPackageFields = std::tuple{
    field("format", &Package::format),
    field("exported_at", &Package::exported_at),
    field("project", &Package::project),
    field("assets", &Package::assets),
    field("asset_versions", &Package::asset_versions),
    field("episodes", &Package::episodes),
    field("shots", &Package::shots),
    field("shot_assets", &Package::shot_assets),
    field("gen_tasks", &Package::gen_tasks),
    field("takes", &Package::takes),
};

}  // namespace

// A specialisation of `StrictRecord` has to sit in `records` itself, so the unnamed namespace is
// closed before this and reopened after it.
#define VISTORA_STRICT_RECORD(Type, text, table)   \
  template <>                                      \
  struct StrictRecord<Type> {                      \
    static constexpr std::string_view name = text; \
    static const auto& fields() { return table; }  \
  };

VISTORA_STRICT_RECORD(Package, "struct Package", kPackageFields)
VISTORA_STRICT_RECORD(PkProject, "struct PkProject", kProjectRowFields)
VISTORA_STRICT_RECORD(PkAsset, "struct PkAsset", kAssetRowFields)
VISTORA_STRICT_RECORD(PkAssetVersion, "struct PkAssetVersion", kAssetVersionRowFields)
VISTORA_STRICT_RECORD(PkEpisode, "struct PkEpisode", kEpisodeRowFields)
VISTORA_STRICT_RECORD(PkShot, "struct PkShot", kShotRowFields)
VISTORA_STRICT_RECORD(PkShotAsset, "struct PkShotAsset", kShotAssetRowFields)
VISTORA_STRICT_RECORD(PkTask, "struct PkTask", kTaskRowFields)
VISTORA_STRICT_RECORD(PkTake, "struct PkTake", kTakeRowFields)
#undef VISTORA_STRICT_RECORD

namespace {

// The JSON value of a package field: records by their field tables, lists
// element by element, plain values as the record writers write them.
template <class T>
Json package_value(const T& v) {
  // An empty list gives `[]`, so its key is still written.
  if constexpr (is_vector<T>::value) {
    Json list = Json::array();
    for (const auto& e : v) list.push_back(package_value(e));
    return list;
  } else if constexpr (requires { StrictRecord<T>::fields(); }) {
    Json out = Json::object();
    // The comma fold runs left to right, so keys are added in table order: `format` first, `takes`
    // last.
    std::apply([&](const auto&... f) { ((out[std::string(f.name)] = package_value(v.*f.member)), ...); },
               StrictRecord<T>::fields());
    return out;
  } else {
    // Optionals and JSON columns held as text end here too, being neither vectors nor registered
    // records.
    return json_value_of(v);
  }
}

}  // namespace

}  // namespace records

std::string Package::to_json() const { return json_dump(records::package_value(*this)); }

records::Strict<Package> Package::from_json(std::string_view text) {
  return records::read_strict_document<Package>(text);
}

}  // namespace vistora
