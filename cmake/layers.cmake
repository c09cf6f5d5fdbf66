# One static library per folder of src/ (quorvel_layer_<folder>), built from the
# table in src/LAYERS. Each folder compiles against a view that holds only
# itself and the folders the table allows, so an include that points upward
# or sideways fails to build. Consumers above the back end (shell, tests,
# benchmarks) link quorvel_core, which sees all of it.
function(quorvel_add_layers)
  cmake_parse_arguments(ARG "" "TABLE;SOURCE_DIR;GENERATED_DIR" "DEPENDENCIES" ${ARGN})
  file(STRINGS ${ARG_TABLE} rows REGEX "^[a-z_]+:")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_TABLE})
  set(views ${CMAKE_BINARY_DIR}/layer-views)
  set(layers "")
  foreach(row IN LISTS rows)
    string(REGEX MATCH "^([a-z_]+):(.*)$" _ "${row}")
    set(layer ${CMAKE_MATCH_1})
    string(STRIP "${CMAKE_MATCH_2}" allowed)
    separate_arguments(allowed UNIX_COMMAND "${allowed}")
    list(APPEND layers ${layer})

    set(view ${views}/${layer})
    file(REMOVE_RECURSE ${view})
    file(MAKE_DIRECTORY ${view})
    foreach(folder IN LISTS layer allowed)
      file(CREATE_LINK ${ARG_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
    endforeach()

    file(GLOB sources CONFIGURE_DEPENDS ${ARG_SOURCE_DIR}/${layer}/*.cpp)
    # Platform-only sources carry the platform in their name; the Secret
    # Service is the store of the desktops other than macOS.
    if(APPLE)
      list(FILTER sources EXCLUDE REGEX "_secret_service\\.cpp$")
    else()
      list(FILTER sources EXCLUDE REGEX "_macos\\.cpp$")
    endif()
    set(target quorvel_layer_${layer})
    list(TRANSFORM allowed PREPEND quorvel_layer_ OUTPUT_VARIABLE below)
    if(sources)
      add_library(${target} STATIC ${sources})
      target_include_directories(${target} PRIVATE ${view} ${ARG_GENERATED_DIR})
      target_link_libraries(${target} PUBLIC ${ARG_DEPENDENCIES} ${below})
      quorvel_warnings(${target})
    else()
      add_library(${target} INTERFACE)
      target_link_libraries(${target} INTERFACE ${below})
    endif()
  endforeach()

  add_library(quorvel_core INTERFACE)
  target_include_directories(quorvel_core INTERFACE ${ARG_SOURCE_DIR} ${ARG_GENERATED_DIR})
  foreach(layer IN LISTS layers)
    target_link_libraries(quorvel_core INTERFACE quorvel_layer_${layer})
  endforeach()
  target_link_libraries(quorvel_core INTERFACE ${ARG_DEPENDENCIES})
endfunction()
