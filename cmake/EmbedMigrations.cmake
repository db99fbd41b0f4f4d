# Builds migrations/NNNN_name.sql into the binary as byte arrays, so the checksums
# are taken over exactly the text in the repository.
file(GLOB MIGRATION_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/migrations/*.sql)
list(SORT MIGRATION_FILES)
string(REPLACE ";" "|" MIGRATION_LIST "${MIGRATION_FILES}")
set(MIGRATIONS_CPP ${CMAKE_BINARY_DIR}/generated/migrations_embedded.cpp)
add_custom_command(
  OUTPUT ${MIGRATIONS_CPP}
  COMMAND ${CMAKE_COMMAND} -DOUT=${MIGRATIONS_CPP} "-DFILES=${MIGRATION_LIST}"
          -P ${CMAKE_SOURCE_DIR}/cmake/WriteMigrations.cmake
  DEPENDS ${MIGRATION_FILES} ${CMAKE_SOURCE_DIR}/cmake/WriteMigrations.cmake
  COMMENT "Embedding schema migrations"
  VERBATIM)
