/*
 * Declares one register function per command family and the function that runs them all. The
 * handlers can stay private to their source files, because each register function passes them into
 * the shared table. A new family needs a declaration here, a definition in its own file and a call
 * in all_commands.
 */
#pragma once
#include <memory>

#include "app/command_table.hpp"

namespace vistora {

// Every command family adds its commands here.
void register_settings_commands(CommandTable& table);
void register_project_commands(CommandTable& table);
void register_episode_commands(CommandTable& table);
void register_asset_commands(CommandTable& table);
void register_asset_ref_commands(CommandTable& table);
void register_asset_gen_commands(CommandTable& table);
// Covers pictures answered as Base64 and the upload of a local file to the cloud.
void register_image_data_commands(CommandTable& table);
void register_shot_commands(CommandTable& table);
void register_shot_prompt_commands(CommandTable& table);
void register_shot_generate_commands(CommandTable& table);
void register_take_commands(CommandTable& table);
void register_task_commands(CommandTable& table);
void register_style_commands(CommandTable& table);
void register_voice_commands(CommandTable& table);
void register_auth_commands(CommandTable& table);
void register_billing_commands(CommandTable& table);
void register_mcp_commands(CommandTable& table);
void register_edit_commands(CommandTable& table);
void register_edit_import_commands(CommandTable& table);
void register_edit_export_commands(CommandTable& table);
void register_edit_subtitle_commands(CommandTable& table);
// Defined in episode_export.cpp; the export of a whole project is registered with the package
// commands instead.
void register_export_commands(CommandTable& table);
void register_package_commands(CommandTable& table);
void register_ai_text_commands(CommandTable& table);
void register_ai_review_commands(CommandTable& table);
void register_ai_shot_commands(CommandTable& table);

// The table of every command of the application.
std::shared_ptr<const CommandTable> all_commands();

}  // namespace vistora
