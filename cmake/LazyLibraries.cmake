# SPDX-License-Identifier: GPL-3.0-or-later
# Shared libraries that are loaded when their first function is called,
# rather than when the program starts.
#
#   stillwick_link_lazily(<target> <library>...)
#
# Each <library> is an imported target (a pkg-config one, Qt6::Multimedia) or
# the path of a shared library. <target> compiles with the library's headers,
# flags and definitions as before, but instead of the library it links a stub
# made from the library's exported functions: each stub jumps through a slot
# that, on its first call, loads the library by its soname and looks the real
# function up (stillwick_resolve_lazy_symbol, src/platform/loader). The app
# then starts with the libraries the tray needs; FFmpeg, Tesseract, OpenCV and
# their hundred dependencies come when a movie, a reading or a face search
# first needs them.
#
# Only functions can be reached that way: code that takes the address of a
# library's data (a vtable, a Qt class's staticMetaObject) fails to link, and
# must reach that data through the library's functions instead. The
# libraries' own dependencies (Qt6::Gui for Qt6::Multimedia) stay ordinary
# links.
#
# Every library loaded this way is listed in <build>/lazy-libraries, one
# path a line (by its soname), for scripts/make-dist, which cannot see them
# with ldd.

set(STILLWICK_LAZY_DIR ${PROJECT_BINARY_DIR}/lazy)
set(STILLWICK_LAZY_LIST ${PROJECT_BINARY_DIR}/lazy-libraries)
file(WRITE ${STILLWICK_LAZY_LIST} "")
find_program(STILLWICK_NM NAMES ${CMAKE_NM} nm REQUIRED)
find_program(STILLWICK_OBJDUMP NAMES ${CMAKE_OBJDUMP} objdump REQUIRED)

# Writes the stubs of the shared library at `path` to `output`; its soname
# comes back in `loaded_as`.
function(stillwick_lazy_stubs path output loaded_as)
  execute_process(COMMAND ${STILLWICK_OBJDUMP} -p ${path} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
  string(REGEX MATCH "SONAME +([^\n ]+)" soname "${headers}")
  if(failed OR NOT soname)
    message(FATAL_ERROR "${path}: no soname to load it by")
  endif()
  set(soname ${CMAKE_MATCH_1})
  set(${loaded_as} ${soname} PARENT_SCOPE)
  execute_process(COMMAND ${STILLWICK_NM} -D --defined-only ${path} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${path}: its symbols cannot be listed")
  endif()
  string(REPLACE "\n" ";" symbols "${symbols}")

  set(names "")
  set(pointers "")
  set(slots "")
  set(code "")
  set(index 0)
  foreach(line ${symbols})
    # "<address> <type> <name>[@@VERSION]": functions (T) and indirect
    # functions (i) only. A name with a single @ is an older version that
    # new code never links to.
    if(NOT line MATCHES "^[0-9a-f]+ ([Ti]) ([^ @]+)(@@[^ ]+)?$")
      continue()
    endif()
    set(name ${CMAKE_MATCH_2})
    # The C runtime's own, and what the C++ library instantiates for
    # everyone (our code has its own copies of those).
    if(name MATCHES "^(_init|_fini)$" OR name MATCHES "^_ZN?K?(S[tabsiod]|9__gnu_cxx)")
      continue()
    endif()
    string(APPEND names ".Lname${index}: .asciz \"${name}\"\n")
    string(APPEND pointers "  .quad .Lname${index}\n")
    string(APPEND slots "  .quad .Lresolve${index}\n")
    string(APPEND code "  .weak ${name}\n  .hidden ${name}\n  .type ${name}, @function\n${name}:\n"
      "  jmp *.Lslots+${index}*8(%rip)\n  .size ${name}, .-${name}\n"
      ".Lresolve${index}:\n  pushq $${index}\n  jmp .Lresolve\n")
    math(EXPR index "${index} + 1")
  endforeach()

  file(WRITE ${output}.new "/* Generated from ${path}; see cmake/LazyLibraries.cmake. */
  .section .rodata.str1.1, \"aMS\", @progbits, 1
.Lsoname: .asciz \"${soname}\"
${names}
  .section .data.rel.ro, \"aw\"
  .p2align 3
.Lnames:
${pointers}
  .data
  .p2align 3
.Lslots:
${slots}
/* struct StillwickLazyLibrary */
.Llibrary:
  .quad .Lsoname, .Lnames, .Lslots, 0

  .text
${code}
/* The first call of a function: its index is on the stack above the
   caller's return address. The argument registers (and %al, the vector
   count of a variadic call) are kept across the lookup, then the call goes
   on to the function found, as if made to it directly. */
.Lresolve:
  pushq %rdi
  pushq %rsi
  pushq %rdx
  pushq %rcx
  pushq %r8
  pushq %r9
  pushq %rax
  subq $136, %rsp
  movdqu %xmm0, 0(%rsp)
  movdqu %xmm1, 16(%rsp)
  movdqu %xmm2, 32(%rsp)
  movdqu %xmm3, 48(%rsp)
  movdqu %xmm4, 64(%rsp)
  movdqu %xmm5, 80(%rsp)
  movdqu %xmm6, 96(%rsp)
  movdqu %xmm7, 112(%rsp)
  leaq .Llibrary(%rip), %rdi
  movq 192(%rsp), %rsi
  call stillwick_resolve_lazy_symbol@PLT
  movq %rax, %r11
  movdqu 0(%rsp), %xmm0
  movdqu 16(%rsp), %xmm1
  movdqu 32(%rsp), %xmm2
  movdqu 48(%rsp), %xmm3
  movdqu 64(%rsp), %xmm4
  movdqu 80(%rsp), %xmm5
  movdqu 96(%rsp), %xmm6
  movdqu 112(%rsp), %xmm7
  addq $136, %rsp
  popq %rax
  popq %r9
  popq %r8
  popq %rcx
  popq %rdx
  popq %rsi
  popq %rdi
  addq $8, %rsp
  jmp *%r11

  .section .note.GNU-stack, \"\", @progbits
")
  # Rewritten only when it changed, so that a new configure does not
  # rebuild every program.
  file(COPY_FILE ${output}.new ${output} ONLY_IF_DIFFERENT)
  file(REMOVE ${output}.new)
endfunction()

# The shared libraries an imported target links, by path; what else it
# links (options, other targets) comes back in `others`.
function(stillwick_shared_libraries_of library files others)
  set(found "")
  set(rest "")
  get_target_property(type ${library} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(location ${library} IMPORTED_LOCATION)
    if(NOT location)
      get_target_property(configurations ${library} IMPORTED_CONFIGURATIONS)
      list(GET configurations 0 configuration)
      get_target_property(location ${library} IMPORTED_LOCATION_${configuration})
    endif()
    list(APPEND found ${location})
  endif()
  get_target_property(links ${library} INTERFACE_LINK_LIBRARIES)
  if(links)
    foreach(link ${links})
      if(type STREQUAL "INTERFACE_LIBRARY" AND link MATCHES "\\.so$")
        list(APPEND found ${link})
      else()
        list(APPEND rest ${link})
      endif()
    endforeach()
  endif()
  set(${files} ${found} PARENT_SCOPE)
  set(${others} ${rest} PARENT_SCOPE)
endfunction()

function(stillwick_link_lazily target)
  foreach(library ${ARGN})
    if(TARGET ${library})
      # The headers and flags stay the library's.
      foreach(property INCLUDE_DIRECTORIES COMPILE_OPTIONS COMPILE_DEFINITIONS)
        get_target_property(values ${library} INTERFACE_${property})
        if(values)
          if(property STREQUAL "INCLUDE_DIRECTORIES")
            target_include_directories(${target} SYSTEM PRIVATE ${values})
          elseif(property STREQUAL "COMPILE_OPTIONS")
            target_compile_options(${target} PRIVATE ${values})
          else()
            target_compile_definitions(${target} PRIVATE ${values})
          endif()
        endif()
      endforeach()
      stillwick_shared_libraries_of(${library} files others)
      if(others)
        target_link_libraries(${target} PRIVATE ${others})
      endif()
    else()
      set(files ${library})
    endif()
    foreach(file ${files})
      get_filename_component(real ${file} REALPATH)
      get_filename_component(name ${file} NAME_WE)
      string(MAKE_C_IDENTIFIER ${name} name)
      set(stubs ${STILLWICK_LAZY_DIR}/${name}.S)
      if(NOT TARGET stillwick_lazy_${name})
        stillwick_lazy_stubs(${real} ${stubs} soname)
        add_library(stillwick_lazy_${name} STATIC ${stubs})
        target_link_libraries(stillwick_lazy_${name} PUBLIC stillwick_platform_loader)
        set_target_properties(stillwick_lazy_${name} PROPERTIES LINKER_LANGUAGE C)
        get_filename_component(folder ${real} DIRECTORY)
        file(APPEND ${STILLWICK_LAZY_LIST} "${folder}/${soname}\n")
      endif()
      target_link_libraries(${target} PRIVATE stillwick_lazy_${name})
    endforeach()
  endforeach()
endfunction()
