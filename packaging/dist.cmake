# The Windows package: NAME.zip holding, in folder NAME, the three programs, the 64-bit
# qcpu-record.exe as x64/qcpu-record.exe (where the 32-bit qcpu-record.exe looks for it, to run it
# in its place on 64-bit Windows), the README and the description of machine profiles for
# Windows users, and the licence (the texts with CR LF line ends), and SHA256SUMS for the zip and the programs.
#
# The zip is reproducible: its entries come in a fixed order, without folder entries or extra
# fields (no owner, no access or change times), each with the time of the commit (or
# SOURCE_DATE_EPOCH when it is set) and permissions 755 for a program, 644 for a text. Both
# files are written under a temporary name and renamed once complete.
#
#   cmake -DSOURCE_DIR=TREE -DPROGRAM_DIR=DIR -DX64_PROGRAM_DIR=DIR -DNAME=qcpu-2.0-win32
#         -DVERSION=2.0 "-DCONTACT=Name <address>" -DSTAGE_DIR=DIR -DOUTPUT_DIR=DIR -P dist.cmake
# CONTACT is where the README tells users to report a problem.
cmake_minimum_required(VERSION 3.19)

foreach(variable SOURCE_DIR PROGRAM_DIR X64_PROGRAM_DIR NAME VERSION CONTACT STAGE_DIR OUTPUT_DIR)
  if(NOT ${variable})
    message(FATAL_ERROR "dist: ${variable} is not given")
  endif()
endforeach()
set(programs qcpu.exe qcpu-record.exe qcpu-replay.exe)
foreach(program IN LISTS programs)
  if(NOT EXISTS ${PROGRAM_DIR}/${program})
    message(FATAL_ERROR "dist: no ${program} in ${PROGRAM_DIR}: build the Windows programs first")
  endif()
endforeach()
if(NOT EXISTS ${X64_PROGRAM_DIR}/qcpu-record.exe)
  message(FATAL_ERROR "dist: no qcpu-record.exe in ${X64_PROGRAM_DIR}: build the 64-bit Windows "
    "programs first (make win64)")
endif()
find_program(ZIP zip)
if(NOT ZIP)
  message(FATAL_ERROR "dist: zip is not installed (Debian package zip)")
endif()

# The one time of every entry.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
  if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "dist: SOURCE_DATE_EPOCH is '${epoch}', not a number of seconds")
  endif()
else()
  execute_process(COMMAND git -C ${SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE epoch RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT status EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "dist: ${SOURCE_DIR} is not a git clone, so it has no commit date; "
      "set SOURCE_DATE_EPOCH to the sources' date in seconds")
  endif()
  execute_process(COMMAND git -C ${SOURCE_DIR} status --porcelain --untracked-files=no
    OUTPUT_VARIABLE changes ERROR_QUIET)
  if(changes)
    message(WARNING "dist: the working tree has changes that are not committed; the package "
      "carries the last commit's date but is not built from that commit alone")
  endif()
endif()

# The folder to pack, in the order of the zip.
set(folder ${STAGE_DIR}/${NAME})
file(REMOVE_RECURSE ${STAGE_DIR})
file(MAKE_DIRECTORY ${folder})
set(entries)
foreach(program IN LISTS programs)
  file(COPY ${PROGRAM_DIR}/${program} DESTINATION ${folder})
  file(CHMOD ${folder}/${program} PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  list(APPEND entries ${NAME}/${program})
endforeach()
file(COPY ${X64_PROGRAM_DIR}/qcpu-record.exe DESTINATION ${folder}/x64)
file(CHMOD ${folder}/x64/qcpu-record.exe PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
list(APPEND entries ${NAME}/x64/qcpu-record.exe)
list(APPEND programs x64/qcpu-record.exe)  # for the checksums below

# Text for Windows: CR LF line ends, whatever the checkout's.
function(windows_text source target)
  file(READ ${source} text)
  if(source MATCHES "[.]in$")
    string(CONFIGURE "${text}" text @ONLY)
  endif()
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${folder}/${target} "${text}")
  file(CHMOD ${folder}/${target} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()
set(QCPU_VERSION ${VERSION})
set(QCPU_CONTACT ${CONTACT})
windows_text(${SOURCE_DIR}/packaging/README-windows.txt.in README.txt)
windows_text(${SOURCE_DIR}/packaging/machine-profile.txt machine-profile.txt)
windows_text(${SOURCE_DIR}/LICENSE LICENSE.txt)
list(APPEND entries ${NAME}/README.txt ${NAME}/machine-profile.txt ${NAME}/LICENSE.txt)

execute_process(COMMAND touch -d @${epoch} ${entries} WORKING_DIRECTORY ${STAGE_DIR}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dist: cannot set the time of the files in ${folder}")
endif()

# -X: no extra fields; -D: no folder entries. A zip holds local times: UTC is the one zone.
# The checksums of an earlier package go first, so that they never stand beside a new zip.
file(MAKE_DIRECTORY ${OUTPUT_DIR})
set(zip_file ${OUTPUT_DIR}/${NAME}.zip)
file(REMOVE ${OUTPUT_DIR}/SHA256SUMS ${zip_file}.part)
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${ZIP} -q -X -D -9 ${zip_file}.part
    ${entries}
  WORKING_DIRECTORY ${STAGE_DIR} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${zip_file}.part)
  message(FATAL_ERROR "dist: zip failed with status ${status}")
endif()
file(RENAME ${zip_file}.part ${zip_file})

# Checksums in the form of sha256sum: checked with sha256sum -c beside the zip, and again
# for the programs once it is unpacked there.
file(SHA256 ${zip_file} sum)
set(sums "${sum}  ${NAME}.zip\n")
foreach(program IN LISTS programs)
  file(SHA256 ${folder}/${program} sum)
  string(APPEND sums "${sum}  ${NAME}/${program}\n")
endforeach()
file(WRITE ${OUTPUT_DIR}/SHA256SUMS.part "${sums}")
file(RENAME ${OUTPUT_DIR}/SHA256SUMS.part ${OUTPUT_DIR}/SHA256SUMS)
message(STATUS "dist: ${zip_file} and ${OUTPUT_DIR}/SHA256SUMS")
