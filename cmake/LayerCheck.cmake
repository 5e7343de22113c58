# The folders of src/ are libraries in dependency order. Each folder's
# CMakeLists names the folders it may include with sorvane_layer(); after all
# folders are added, sorvane_check_layers() reads every #include "folder/..."
# in src/ and stops the configuration when a folder includes one it may not
# (a lower layer reaching a higher one, or a cycle between folders).

function(sorvane_layer folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "USES")
  set_property(GLOBAL APPEND PROPERTY SORVANE_LAYERS ${folder})
  set_property(GLOBAL PROPERTY SORVANE_LAYER_USES_${folder} ${arg_USES})
endfunction()

function(sorvane_check_layers source_dir)
  get_property(layers GLOBAL PROPERTY SORVANE_LAYERS)
  foreach(folder IN LISTS layers)
    get_property(uses GLOBAL PROPERTY SORVANE_LAYER_USES_${folder})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
         "${source_dir}/${folder}/*.h" "${source_dir}/${folder}/*.cpp")
    foreach(source IN LISTS sources)
      file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[a-z_]+/")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([a-z_]+)/.*" "\\1" target "${line}")
        if(target STREQUAL folder OR NOT target IN_LIST layers)
          continue()
        endif()
        if(NOT target IN_LIST uses)
          file(RELATIVE_PATH where "${source_dir}" "${source}")
          message(FATAL_ERROR "src/${where} includes \"${target}/...\", but src/${folder} may use only: "
                              "${uses}. Move the code to the lower layer, or pass what it needs as plain data.")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()
