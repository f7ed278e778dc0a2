# Makes the Windows installer and the portable zip from a build of the programs.
# Run by the windows_packages target:
#   cmake -DBUILD_DIR=... -DOUTPUT_DIR=... -DVERSION=... -DPUBLISHER=... -DICON=...
#         -DNSI=... -DMAKENSIS=... -P make_packages.cmake
# The files are what cmake --install puts into bin/, so that whatever the build
# installs beside the programs is packed too (the licence texts among them); the
# uninstaller deletes exactly them. The installer shows LICENSE.txt on its
# licence page.
cmake_minimum_required(VERSION 3.25)

set(stage ${OUTPUT_DIR}/stage)
file(REMOVE_RECURSE ${stage})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${stage}
                COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
file(GLOB files RELATIVE ${stage}/bin ${stage}/bin/*)
list(SORT files)
foreach(needed deviceSieve.exe dsv.exe LICENSE.txt LICENSE-winpthreads.txt)
  if(NOT needed IN_LIST files)
    message(FATAL_ERROR "The install gave no ${needed} in ${stage}/bin: ${files}")
  endif()
endforeach()
if("usb.ids" IN_LIST files AND NOT "LICENSE-usb.ids.txt" IN_LIST files)
  message(FATAL_ERROR "The install gave usb.ids without its licence in ${stage}/bin")
endif()

set(fileLines "")
set(deleteLines "")
foreach(name IN LISTS files)
  string(APPEND fileLines "File \"${stage}/bin/${name}\"\n")
  string(APPEND deleteLines "Delete \"$INSTDIR\\${name}\"\n")
endforeach()
file(WRITE ${OUTPUT_DIR}/files.nsh "${fileLines}")
file(WRITE ${OUTPUT_DIR}/uninstall_files.nsh "${deleteLines}")

set(installer ${OUTPUT_DIR}/deviceSieve-${VERSION}-setup.exe)
execute_process(
  COMMAND ${MAKENSIS} -V2 -WX
          -DVERSION=${VERSION} -DPUBLISHER=${PUBLISHER} -DICON=${ICON}
          -DLICENSE=${stage}/bin/LICENSE.txt
          -DFILES=${OUTPUT_DIR}/files.nsh -DUNINSTALL_FILES=${OUTPUT_DIR}/uninstall_files.nsh
          -DOUTFILE=${installer} ${NSI}
  COMMAND_ERROR_IS_FATAL ANY)

# The zip holds the same files in a folder named after the version.
set(zipRoot ${OUTPUT_DIR}/zip/deviceSieve-${VERSION})
file(REMOVE_RECURSE ${OUTPUT_DIR}/zip)
file(MAKE_DIRECTORY ${zipRoot})
foreach(name IN LISTS files)
  file(COPY ${stage}/bin/${name} DESTINATION ${zipRoot})
endforeach()
set(zip ${OUTPUT_DIR}/deviceSieve-${VERSION}-win64.zip)
file(REMOVE ${zip})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip deviceSieve-${VERSION}
                WORKING_DIRECTORY ${OUTPUT_DIR}/zip COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "Made ${installer} and ${zip}")
