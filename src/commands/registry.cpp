/*
 * Gathers the commands of all families into one table by handing the same table to each register
 * function in turn.
 */
#include "commands/registry.hpp"

namespace vistora {

// Each call builds a fresh table. It is filled while still mutable and returned as a pointer to
// const, so callers can share it but cannot add commands through it. A new family has to be called
// here, as declaring its function alone adds nothing.
std::shared_ptr<const CommandTable> all_commands() {
  auto table = std::make_shared<CommandTable>();
  register_settings_commands(*table);
  register_project_commands(*table);
  register_episode_commands(*table);
  register_asset_commands(*table);
  register_asset_ref_commands(*table);
  register_asset_gen_commands(*table);
  register_image_data_commands(*table);
  register_shot_commands(*table);
  register_shot_prompt_commands(*table);
  register_shot_generate_commands(*table);
  register_take_commands(*table);
  register_task_commands(*table);
  register_style_commands(*table);
  register_voice_commands(*table);
  register_auth_commands(*table);
  register_billing_commands(*table);
  register_mcp_commands(*table);
  register_edit_commands(*table);
  register_edit_import_commands(*table);
  register_edit_export_commands(*table);
  register_edit_subtitle_commands(*table);
  register_export_commands(*table);
  register_package_commands(*table);
  register_ai_text_commands(*table);
  register_ai_review_commands(*table);
  register_ai_shot_commands(*table);
  return table;
}

}  // namespace vistora
