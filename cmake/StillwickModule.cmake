# SPDX-License-Identifier: GPL-3.0-or-later
# One static library per layer or subsystem folder of src/, so that the build
# itself keeps the layers apart: foundation <- platform <- ui <- subsystems <- app.
#
#   stillwick_add_module(<folder> [DEPENDS <folder>...] [LIBRARIES <target>...])
#
# makes the library stillwick_<folder with / as _> of every source under
# src/<folder>. Its code sees the headers of its own folder and of the
# folders it DEPENDS on (and of theirs), nothing else: an include of a higher
# layer, or of a subsystem it does not name, does not compile. LIBRARIES are
# linked PRIVATE, so their headers stay the module's own. Outside src/platform
# the headers of the platform libraries (X11, FFmpeg, Tesseract, OpenCV,
# libsecret, PulseAudio, ICU…) stop the build with a message, although they
# sit in the system's include folders.
#
# stillwick_core links every module; programs, tests and benchmarks link it.

set(STILLWICK_INCLUDE_ROOT ${PROJECT_BINARY_DIR}/include)

# Headers of platform libraries that only src/platform may include: each is
# shadowed for the other modules by one that stops the compiler.
set(STILLWICK_PLATFORM_HEADERS
  xcb/xcb.h xcb/xproto.h xcb/randr.h xcb/shm.h xcb/composite.h xcb/render.h xcb/xcb_renderutil.h
  xcb/xfixes.h xcb/xtest.h xcb/xinput.h xcb/xcb_keysyms.h xcb/xcb_ewmh.h xcb/xcb_icccm.h xcb/xcb_image.h
  X11/Xlib.h X11/Xlib-xcb.h X11/Xutil.h X11/Xatom.h X11/keysym.h X11/keysymdef.h X11/XKBlib.h
  xkbcommon/xkbcommon.h xkbcommon/xkbcommon-x11.h xcb/xkb.h
  libavformat/avformat.h libavcodec/avcodec.h libavfilter/avfilter.h libavfilter/buffersink.h
  libavfilter/buffersrc.h libswscale/swscale.h libswresample/swresample.h libavutil/avutil.h
  libavutil/frame.h libavutil/imgutils.h libavutil/opt.h libavutil/channel_layout.h
  pulse/pulseaudio.h pulse/simple.h pulse/error.h
  tesseract/baseapi.h tesseract/resultiterator.h leptonica/allheaders.h
  ZXing/ReadBarcode.h ZXing/BarcodeFormat.h ZXing/DecodeHints.h
  opencv2/core.hpp opencv2/imgproc.hpp opencv2/objdetect.hpp
  libsecret/secret.h
  gio/gio.h gio/gdesktopappinfo.h
  unicode/regex.h unicode/uregex.h unicode/utypes.h unicode/unistr.h
  phonenumbers/phonenumbermatcher.h phonenumbers/phonenumbermatch.h phonenumbers/phonenumberutil.h
  png.h jpeglib.h libheif/heif.h gif_lib.h libimagequant.h libyuv.h archive.h archive_entry.h sodium.h)
set(STILLWICK_FORBIDDEN_INCLUDE_ROOT ${PROJECT_BINARY_DIR}/include/platform-only)
foreach(header ${STILLWICK_PLATFORM_HEADERS})
  set(shadow ${STILLWICK_FORBIDDEN_INCLUDE_ROOT}/${header})
  if(NOT EXISTS ${shadow})
    file(WRITE ${shadow}
      "#error \"<${header}> is a platform library's header: include it only under src/platform/, behind an interface of ours\"\n")
  endif()
endforeach()

# Gives `target` the shared precompiled header, or, when one of its sources
# includes the JSON library (directly, or through the tests' browser session),
# the one that holds that library as well: one header for the whole target,
# since a test program's sources are compiled a few to a compile (below).
function(stillwick_precompile_headers target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(directory ${target} SOURCE_DIR)
  set(pch stillwick_pch)
  foreach(source ${sources})
    if(NOT source MATCHES "\\.cpp$" OR source MATCHES "^\\$<")
      continue()
    endif()
    set(path ${source})
    if(NOT IS_ABSOLUTE ${path})
      set(path ${directory}/${path})
    endif()
    file(STRINGS ${path} includes LIMIT_COUNT 1
      REGEX "^#include [<\"](nlohmann/json\\.hpp|foundation/preferences/StoredRecords\\.h|support/BrowserTestSession\\.h)[>\"]")
    if(includes)
      set(pch stillwick_pch_json)
      break()
    endif()
  endforeach()
  target_precompile_headers(${target} REUSE_FROM ${pch})
endfunction()

# Compiles the C++ sources of `target` a few at a time: each batch is one
# compile that includes its sources, so that the headers, the precompiled
# header and the templates they share are read and instantiated once a batch
# rather than once a file. A batch names each source as `prefix` followed by
# its path under `folder`, which must find it on the target's include path:
# then a batch's text is the same in every clone, and a clone in another
# folder reuses what the compiler cache holds. A source that includes its own
# moc output stays a compile of its own (moc reads only the target's sources),
# and so does one compiled with definitions, options or include folders of its
# own (which may differ between clones: one such source in a batch would keep
# a clone from reusing the whole batch).
#
# Which sources share a batch depends only on their names, never on how many
# there are: the sources are taken in the order of their paths, and a batch
# ends after a source whose path's hash says so, once it holds at least half
# of STILLWICK_BATCH_SIZE sources (or, at the most, twice that many). Adding or
# removing a source changes its own batch alone (or that and the next), so
# that every other batch is compiled again only when what it includes
# changed, and the compiler cache still holds the others. A batch file is
# named after its first source, for the same reason.
#
# The sources of a batch are one translation unit: what each defines at file
# scope, in anonymous namespaces too, has a name of its own, and none of them
# opens a namespace to the rest with a `using namespace` at file scope.
# scripts/check-batches compiles each source on its own, as the build without
# batches (preset `unbatched`) does, so that a source that compiles only
# beside the others of its batch fails there.
set(STILLWICK_BATCH_SIZE 6 CACHE STRING
  "How many sources one compile of a batch takes on average (0: every source on its own)")
function(stillwick_compile_in_batches target folder prefix)
  get_target_property(sources ${target} SOURCES)
  get_target_property(directory ${target} SOURCE_DIR)
  set(kept "")
  set(batched "")
  foreach(source ${sources})
    set(path ${source})
    if(NOT path MATCHES "^\\$<" AND NOT IS_ABSOLUTE ${path})
      set(path ${directory}/${path})
    endif()
    set(own_moc "")
    set(alone "")
    if(path MATCHES "\\.cpp$" AND NOT path MATCHES "^\\$<")
      file(STRINGS ${path} own_moc LIMIT_COUNT 1 REGEX "^#include \"[A-Za-z0-9_]+\\.moc\"")
      foreach(property COMPILE_DEFINITIONS COMPILE_OPTIONS INCLUDE_DIRECTORIES)
        get_source_file_property(value ${path} TARGET_DIRECTORY ${target} ${property})
        if(value)
          set(alone TRUE)
        endif()
      endforeach()
    endif()
    if(NOT path MATCHES "\\.cpp$" OR path MATCHES "^\\$<" OR own_moc OR alone)
      list(APPEND kept ${source})
    else()
      list(APPEND batched ${path})
    endif()
  endforeach()
  list(LENGTH batched count)
  if(count LESS 2 OR STILLWICK_BATCH_SIZE LESS 2)
    return()
  endif()
  list(SORT batched)
  math(EXPR least "${STILLWICK_BATCH_SIZE} / 2")
  math(EXPR most "${STILLWICK_BATCH_SIZE} * 2")
  # From the least on, a source ends its batch with a chance of one in
  # `odds`: batches hold STILLWICK_BATCH_SIZE sources on average.
  math(EXPR odds "${STILLWICK_BATCH_SIZE} - ${least} + 1")
  set(batch_files "")
  set(text "")
  set(held 0)
  list(GET batched -1 last_path)
  foreach(path ${batched})
    file(RELATIVE_PATH name ${folder} ${path})
    if(held EQUAL 0)
      string(REGEX REPLACE "\\.cpp$" "" first ${name})
      string(REGEX REPLACE "[^A-Za-z0-9_]" "_" first ${first})
      set(text "// Generated by cmake/StillwickModule.cmake: one compile of ${target}'s sources.\n")
    endif()
    string(APPEND text "#include \"${prefix}${name}\"\n")
    math(EXPR held "${held} + 1")
    string(MD5 hash ${name})
    string(SUBSTRING ${hash} 0 6 hash)
    math(EXPR roll "0x${hash} % ${odds}")
    if((held GREATER_EQUAL least AND roll EQUAL 0) OR held GREATER_EQUAL most OR path STREQUAL last_path)
      set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches/${first}.cpp)
      # Written only when its text changes, so that a configure rebuilds nothing.
      file(CONFIGURE OUTPUT ${file} CONTENT "${text}")
      list(APPEND batch_files ${file})
      set(held 0)
    endif()
  endforeach()
  # The batches of an earlier configure that no longer exist go, so that the
  # folder shows what the build compiles.
  file(GLOB stale ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches/*.cpp)
  list(REMOVE_ITEM stale ${batch_files})
  if(stale)
    file(REMOVE ${stale})
  endif()
  set_target_properties(${target} PROPERTIES SOURCES "${kept};${batch_files}")
  # A type of an anonymous namespace is each source's own, which is what
  # the compiler warns of when such a source is included.
  set_source_files_properties(${batch_files} TARGET_DIRECTORY ${target} PROPERTIES
    COMPILE_OPTIONS -Wno-subobject-linkage)
endfunction()

function(stillwick_add_module folder)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "DEPENDS;LIBRARIES")
  string(REPLACE "/" "_" name "stillwick_${folder}")
  set(directory ${PROJECT_SOURCE_DIR}/src/${folder})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${directory}/*.cpp ${directory}/*.h)
  add_library(${name} STATIC ${sources})

  # The module's include root holds only its own folder; the roots of its
  # dependencies come with them.
  set(root ${STILLWICK_INCLUDE_ROOT}/${name})
  get_filename_component(parent ${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${root}/${parent})
  file(CREATE_LINK ${directory} ${root}/${folder} SYMBOLIC)
  target_include_directories(${name} PUBLIC ${root})
  if(NOT folder MATCHES "^platform/")
    target_include_directories(${name} BEFORE PRIVATE ${STILLWICK_FORBIDDEN_INCLUDE_ROOT})
  endif()

  set(dependencies stillwick_common)
  foreach(dependency ${ARG_DEPENDS})
    string(REPLACE "/" "_" dependency "stillwick_${dependency}")
    list(APPEND dependencies ${dependency})
  endforeach()
  target_link_libraries(${name} PUBLIC ${dependencies} PRIVATE ${ARG_LIBRARIES})
  target_compile_options(${name} PRIVATE ${STILLWICK_WARNINGS})
  stillwick_precompile_headers(${name})

  # Moc must run again when the glob finds new headers, but the generated
  # Ninja rule only watches the headers moc saw last time. When the list of
  # sources changed since the last configure, drop moc's stamp so that it
  # runs.
  string(REPLACE ";" "\n" list "${sources}\n")
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_sources.txt)
  set(previous "")
  if(EXISTS ${list_file})
    file(READ ${list_file} previous)
  endif()
  if(NOT previous STREQUAL list)
    file(WRITE ${list_file} "${list}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/timestamp)
  endif()

  set_property(GLOBAL APPEND PROPERTY STILLWICK_MODULES ${name})
endfunction()
