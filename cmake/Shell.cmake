# The desktop application `vistora`: the GTK/WebKit shell around vistora_core,
# with the web build compiled in. vistora_core itself never links a toolkit.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(SOUP REQUIRED IMPORTED_TARGET libsoup-3.0)

set(VISTORA_PRODUCT_VERSION "1.0.5")

# The toolkit-free part of the shell: asset table, page policy, media address
# rules, bridge messages, the page's shell operations.
add_library(vistora_shell_core STATIC
  src/shell/app_context.cpp src/shell/app_icon.cpp src/shell/asset_table.cpp src/shell/bridge_message.cpp
  src/shell/caret_rest.cpp src/shell/media_request.cpp src/shell/minisign.cpp src/shell/page_assets.cpp
  src/shell/page_restarts.cpp src/shell/shell_ops.cpp src/shell/updater.cpp
  src/shell/test_hooks.cpp src/shell/url_path.cpp)
target_compile_definitions(vistora_shell_core PUBLIC VISTORA_PRODUCT_VERSION="${VISTORA_PRODUCT_VERSION}")
# The hooks of the end-to-end suite (VISTORA_TEST_HOOKS, VISTORA_URL_LAUNCHER)
# exist only in a build made for the tests; one file depends on it.
option(VISTORA_TEST_HOOKS "Build the end-to-end suite's hooks into the app (never for users)" OFF)
if(VISTORA_TEST_HOOKS)
  set_source_files_properties(src/shell/test_hooks.cpp PROPERTIES COMPILE_DEFINITIONS VISTORA_TEST_HOOKS=1)
endif()
target_link_libraries(vistora_shell_core PUBLIC vistora_core)

add_executable(vistora-pack-web src/shell/main_pack_web.cpp)
target_link_libraries(vistora-pack-web PRIVATE vistora_shell_core)

# The web interface's build when it exists, else a small page of our own. The
# glob is re-checked at every build, so the switch happens by itself.
file(GLOB_RECURSE WEB_DIST_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/webui/dist/*)
if(EXISTS ${CMAKE_SOURCE_DIR}/webui/dist/index.html)
  set(WEB_ASSETS_DIR ${CMAKE_SOURCE_DIR}/webui/dist)
  set(WEB_ASSET_FILES ${WEB_DIST_FILES})
else()
  set(WEB_ASSETS_DIR ${CMAKE_SOURCE_DIR}/src/shell/fallback_page)
  file(GLOB_RECURSE WEB_ASSET_FILES CONFIGURE_DEPENDS ${WEB_ASSETS_DIR}/*)
endif()
message(STATUS "Embedding the web build from ${WEB_ASSETS_DIR}")

set(WEB_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/web_assets.cpp)
set(WEB_ASSETS_BLOB ${CMAKE_BINARY_DIR}/generated/web_assets.bin)
add_custom_command(
  OUTPUT ${WEB_ASSETS_CPP} ${WEB_ASSETS_BLOB}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND vistora-pack-web ${WEB_ASSETS_DIR} ${WEB_ASSETS_CPP} ${WEB_ASSETS_BLOB}
  DEPENDS vistora-pack-web ${WEB_ASSET_FILES}
  COMMENT "Packing the web build from ${WEB_ASSETS_DIR}"
  VERBATIM)
# The source only names the blob (.incbin), so its object depends on it.
set_source_files_properties(${WEB_ASSETS_CPP} PROPERTIES OBJECT_DEPENDS ${WEB_ASSETS_BLOB})
add_library(vistora_web_assets STATIC ${WEB_ASSETS_CPP})
target_link_libraries(vistora_web_assets PUBLIC vistora_shell_core)

add_executable(vistora
  src/app/main_app.cpp src/shell/run.cpp src/shell/gtk/asset_input_stream.cpp
  src/shell/gtk/caret_blink.cpp src/shell/gtk/desktop_actions.cpp src/shell/gtk/dialogs.cpp
  src/shell/gtk/file_drop.cpp src/shell/gtk/gtk_shell.cpp src/shell/gtk/media_server.cpp
  src/shell/gtk/password_entry.cpp
  src/shell/gtk/window_close.cpp)
target_link_libraries(vistora PRIVATE vistora_web_assets vistora_shell_core
  PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::SOUP PkgConfig::SECRET)

# The shell's unit tests live in tests/shell and run in the one test binary.
target_link_libraries(vistora_tests PRIVATE vistora_web_assets)
target_compile_definitions(vistora_tests PRIVATE VISTORA_WEB_ASSETS_DIR="${WEB_ASSETS_DIR}")

# The desktop entry and the icons it names, laid out as below a user's data
# folder; `make run` copies them there (scripts/install-desktop-entry).
pkg_check_modules(PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
add_executable(vistora-draw-icon src/shell/main_draw_icon.cpp)
target_link_libraries(vistora-draw-icon PRIVATE vistora_shell_core PkgConfig::PIXBUF)

set(DESKTOP_SHARE ${CMAKE_BINARY_DIR}/share)
set(DESKTOP_ICONS)
foreach(size 32 128 256)
  set(png ${DESKTOP_SHARE}/icons/hicolor/${size}x${size}/apps/${VISTORA_APP_ID}.png)
  add_custom_command(OUTPUT ${png} COMMAND vistora-draw-icon ${size} ${png} DEPENDS vistora-draw-icon
    COMMENT "Drawing the ${size}x${size} icon" VERBATIM)
  list(APPEND DESKTOP_ICONS ${png})
endforeach()
add_custom_target(desktop-icons ALL DEPENDS ${DESKTOP_ICONS})

# Exec names the built program, quoted as desktop entries want: inside the
# quotes \, ", ` and $ take a backslash (itself escaped once more), % doubles.
set(exec_path "${CMAKE_BINARY_DIR}/vistora")
string(REPLACE "\\" "\\\\\\\\" exec_path "${exec_path}")
foreach(reserved "\"" "`" "$")
  string(REPLACE "${reserved}" "\\\\${reserved}" exec_path "${exec_path}")
endforeach()
string(REPLACE "%" "%%" exec_path "${exec_path}")
set(VISTORA_DESKTOP_EXEC "\"${exec_path}\"")
configure_file(${CMAKE_SOURCE_DIR}/cmake/desktop-entry.in ${DESKTOP_SHARE}/applications/${VISTORA_APP_ID}.desktop @ONLY)

# The window bench's baseline (bench/window.mjs starts it beside the app).
add_executable(bare_window bench/bare_window.cpp)
target_link_libraries(bare_window PRIVATE PkgConfig::GTK3 PkgConfig::WEBKIT)
