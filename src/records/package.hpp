#pragma once
// The content of a project package's `data.json`: the project row and every row
// of its assets, versions, episodes, shots, shot picks, generation tasks and
// takes, each carried whole and exactly as stored.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/package_rows.hpp"
#include "records/strict_json.hpp"

namespace vistora {

struct Package {
  int64_t format = 1;
  int64_t exported_at = 0;
  PkProject project;
  std::vector<PkAsset> assets;
  std::vector<PkAssetVersion> asset_versions;
  std::vector<PkEpisode> episodes;
  std::vector<PkShot> shots;
  std::vector<PkShotAsset> shot_assets;
  std::vector<PkTask> gen_tasks;
  std::vector<PkTake> takes;

  // The document as compact JSON: keys of every object in field order, absent
  // optional values as null, JSON columns as strings, non-ASCII as UTF-8.
  std::string to_json() const;

  // Reads a whole document in one pass, strictly (see strict_json.hpp): every
  // envelope key and every non-optional record key required, each record as an
  // object or as an array of its fields. Answers the complete package or the
  // first failure; `format` is not checked here.
  static records::Strict<Package> from_json(std::string_view text);
};

}  // namespace vistora
