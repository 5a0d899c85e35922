# Renders the example coverage report with the html-table command and fails unless the
# page equals expected.html byte for byte: once on standard output, and once written
# with --output into WORK_DIR, where the bar-graph images it uses must appear beside it.
#   cmake -DCOMMAND=html-table -DEXAMPLE=examples/coverage -DWORK_DIR=dir -P check_page.cmake
set(render ${COMMAND} render ${EXAMPLE}/coverage.vl --data ${EXAMPLE}/coverage.json
    --options ${EXAMPLE}/options.vl --page --title "Coverage of engine_control")
set(expected ${EXAMPLE}/expected.html)

function(compare_page actual)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${actual} ${expected}
    RESULT_VARIABLE differs)
  if(differs)
    find_program(DIFF diff)
    if(DIFF)
      execute_process(COMMAND ${DIFF} -u ${expected} ${actual} OUTPUT_VARIABLE changes)
    endif()
    message(FATAL_ERROR "${actual} differs from ${expected}:\n${changes}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/page)

execute_process(COMMAND ${render} OUTPUT_FILE ${WORK_DIR}/stdout.html
  ERROR_VARIABLE errors RESULT_VARIABLE status)
# On standard output the page comes without its images, and the command says so.
set(no_images "html-table: the page went to standard output without its images; write them into the page's folder (imageDir 'images') with: html-table images FOLDER/images\n")
if(NOT status EQUAL 0 OR NOT errors STREQUAL no_images)
  message(FATAL_ERROR "rendering to standard output exited with ${status}:\n${errors}")
endif()
compare_page(${WORK_DIR}/stdout.html)

execute_process(COMMAND ${render} --output ${WORK_DIR}/page/coverage.html
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "rendering with --output exited with ${status}:\n${output}${errors}")
endif()
compare_page(${WORK_DIR}/page/coverage.html)
# The images the page uses: its bars are blue and red, and it has no transparent part.
foreach(image blue red)
  if(NOT EXISTS ${WORK_DIR}/page/images/${image}.gif)
    message(FATAL_ERROR "--output wrote no images/${image}.gif beside the page")
  endif()
endforeach()
if(EXISTS ${WORK_DIR}/page/images/trans.gif)
  message(FATAL_ERROR "--output wrote images/trans.gif, which the page does not use")
endif()
