# Runs one case of pictrim-batch: cmake -DBATCH=exe -DEMULATOR=a|b -DCORPUS=dir
#   -DWORK=dir -DCASE=name -P BatchRun.cmake
string(REPLACE "|" ";" emulator "${EMULATOR}")

function(fail message)
  message(SEND_ERROR "${CASE}: ${message}")
endfunction()

# Runs the program in WORK with the arguments given; stdin is never a terminal, so
# every question is answered No.
function(batch)
  execute_process(COMMAND ${emulator} ${BATCH} ${ARGN}
    WORKING_DIRECTORY ${WORK}
    INPUT_FILE /dev/null
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE "\r" "" out "${out}")
  string(REPLACE "\r" "" err "${err}")
  set(rc "${rc}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
  message(STATUS "pictrim-batch ${ARGN} -> ${rc}\n${out}${err}")
endfunction()

function(expect_rc expected)
  if(NOT "${rc}" STREQUAL "${expected}")
    fail("exit status ${rc}, expected ${expected}")
  endif()
endfunction()

# Fails unless TEXT holds LINE as one whole line.
function(expect_line text line)
  string(FIND "\n${text}" "\n${line}\n" at)
  if(at EQUAL -1)
    fail("no line \"${line}\" in:\n${text}")
  endif()
endfunction()

function(expect_contains text part)
  string(FIND "${text}" "${part}" at)
  if(at EQUAL -1)
    fail("\"${part}\" not in:\n${text}")
  endif()
endfunction()

function(le32 hex offset var)
  math(EXPR a "${offset} * 2")
  set(value "")
  foreach(i 3 2 1 0)
    math(EXPR at "${a} + ${i} * 2")
    string(SUBSTRING "${hex}" ${at} 2 byte)
    string(APPEND value "${byte}")
  endforeach()
  math(EXPR value "0x${value}")
  set(${var} ${value} PARENT_SCOPE)
endfunction()

# Fails unless PATH is a 24-bit BMP of WIDTH x HEIGHT whose length fits its rows.
function(expect_bmp path width height)
  if(NOT EXISTS "${path}")
    fail("${path} was not written")
    return()
  endif()
  file(READ "${path}" hex LIMIT 54 HEX)
  file(SIZE "${path}" size)
  string(SUBSTRING "${hex}" 0 4 magic)
  le32("${hex}" 18 w)
  le32("${hex}" 22 h)
  string(SUBSTRING "${hex}" 56 4 bits)
  math(EXPR expected_size "54 + (${width} * 3 + 3) / 4 * 4 * ${height}")
  if(NOT magic STREQUAL "424d" OR NOT bits STREQUAL "1800" OR NOT w EQUAL width
     OR NOT h EQUAL height OR NOT size EQUAL expected_size)
    fail("${path}: ${w} x ${h}, bits ${bits}, ${size} bytes; expected ${width} x ${height}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/out")
file(COPY_FILE "${CORPUS}/jpeg/libjpeg-turbo/testorig.jpg" "${WORK}/x.jpg")  # 227 x 149
file(COPY_FILE "${CORPUS}/gif/pillow/hopper.gif" "${WORK}/y.gif")           # 128 x 128
file(COPY_FILE "${CORPUS}/bmpsuite/g/rgb24.bmp" "${WORK}/z.bmp")            # 127 x 64
# The corpus is read-only; the copies are ordinary files a run may replace.
file(CHMOD "${WORK}/x.jpg" "${WORK}/y.gif" "${WORK}/z.bmp" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(complete "Operation complite succesful. All files was converted.")

if(CASE STREQUAL "convert")
  batch(--zoom 1 --dest out x.jpg y.gif z.bmp)
  expect_rc(0)
  expect_bmp("${WORK}/out/x.bmp" 227 149)
  expect_bmp("${WORK}/out/y.bmp" 128 128)
  expect_bmp("${WORK}/out/z.bmp" 127 64)
  set(expected "Loading image...\nResizing (227x149) -> (227x149).\nLoading image...\n")
  string(APPEND expected "Resizing (128x128) -> (128x128).\nLoading image...\n")
  string(APPEND expected "Resizing (127x64) -> (127x64).\n${complete}\n")
  if(NOT out STREQUAL expected)
    fail("printed:\n${out}\nexpected:\n${expected}")
  endif()
  file(GLOB written RELATIVE "${WORK}/out" "${WORK}/out/*")
  list(SORT written)
  if(NOT written STREQUAL "x.bmp;y.bmp;z.bmp")
    fail("out holds ${written}")
  endif()

elseif(CASE STREQUAL "damaged")
  file(WRITE "${WORK}/bad.jpg" "not a picture at all")
  batch(--zoom 0.5 --dest out bad.jpg z.bmp)
  expect_rc(1)
  expect_line("${out}" "Can not load image. File may not exist or have unsuported format. ")
  expect_line("${out}" "Finished with errors: 1 of 2 files was not converted.")
  expect_contains("${err}" "bad.jpg")
  expect_bmp("${WORK}/out/z.bmp" 63 32)

elseif(CASE STREQUAL "usage")
  # arguments (| for blanks)  ;  text on stderr
  set(cases
    "--zoom|0|--dest|out|z.bmp" "Zoom must be greate then zero."
    "--zoom|abc|--dest|out|z.bmp" "Zoom must be greate then zero."
    "--zoom|-2|--dest|out|z.bmp" "Zoom must be greate then zero."
    "--size|0x10|--dest|out|z.bmp" "Width must be greate then zero."
    "--size|800x0|--dest|out|z.bmp" "Height must be greate then zero."
    "--size|800|--dest|out|z.bmp" "Height must be greate then zero."
    "--zoom|1|--dest|missing|z.bmp" "does not exist (pictrim-batch creates no folders)"
    "--zoom|1|--dest|out" "no files given"
    "--zoom|1|z.bmp" "--dest DIR or --same"
    "--zoom|1|--size|2x2|--dest|out|z.bmp" "either --zoom or --size"
    "--zoom|1|--dest|out|--bogus|z.bmp" "unknown option --bogus"
    "--dest|out|z.bmp|--zoom" "--zoom needs a value")
  list(LENGTH cases n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET cases ${i} args)
    list(GET cases ${j} text)
    string(REPLACE "|" ";" args "${args}")
    batch(${args})
    expect_rc(2)
    expect_contains("${err}" "${text}")
    if(NOT out STREQUAL "")
      fail("a refused start printed:\n${out}")
    endif()
  endforeach()
  if(EXISTS "${WORK}/missing")
    fail("the missing destination folder was created")
  endif()
  file(GLOB written "${WORK}/out/*")
  if(written)
    fail("a refused start wrote ${written}")
  endif()

elseif(CASE STREQUAL "question")
  file(WRITE "${WORK}/out/z.bmp" "older")
  batch(--zoom 1 --dest out z.bmp)
  expect_rc(1)
  expect_line("${out}" "File is already exist. Do you want to overwrite")
  file(READ "${WORK}/out/z.bmp" kept)
  if(NOT kept STREQUAL "older")
    fail("the existing file was replaced without a Yes")
  endif()
  batch(--zoom 1 --dest out --silence z.bmp)
  expect_rc(0)
  expect_bmp("${WORK}/out/z.bmp" 127 64)

elseif(CASE STREQUAL "unicode")
  # Names in Cyrillic, Chinese, accented Latin and with an emoji, into a folder of such a
  # name; the names come back in the messages as they were given.
  set(dest "Вывод 出力 😀")
  file(MAKE_DIRECTORY "${WORK}/${dest}")
  file(RENAME "${WORK}/x.jpg" "${WORK}/Фото отпуск.jpg")
  file(COPY_FILE "${CORPUS}/pngsuite/basn2c08.png" "${WORK}/写真.png")  # 32 x 32
  file(RENAME "${WORK}/y.gif" "${WORK}/café.gif")
  file(RENAME "${WORK}/z.bmp" "${WORK}/smile 😀.bmp")
  batch(--zoom 1 --dest "${dest}" "Фото отпуск.jpg" "写真.png" "café.gif" "smile 😀.bmp")
  expect_rc(0)
  expect_bmp("${WORK}/${dest}/Фото отпуск.bmp" 227 149)
  expect_bmp("${WORK}/${dest}/写真.bmp" 32 32)
  expect_bmp("${WORK}/${dest}/café.bmp" 128 128)
  expect_bmp("${WORK}/${dest}/smile 😀.bmp" 127 64)
  file(WRITE "${WORK}/сломан 壊れた.jpg" "not a picture")
  batch(--zoom 1 --dest "${dest}" "сломан 壊れた.jpg")
  expect_rc(1)
  expect_contains("${err}" "not written: сломан 壊れた.jpg (cannot be read)")
  file(GLOB written RELATIVE "${WORK}/${dest}" "${WORK}/${dest}/*")
  list(LENGTH written count)
  if(NOT count EQUAL 4)
    fail("${dest} holds ${written}")
  endif()

elseif(CASE STREQUAL "same")
  batch(--size 10x10 --fit --same x.jpg)
  expect_rc(0)
  expect_line("${out}" "Resizing (227x149) -> (10x6).")
  expect_bmp("${WORK}/x.bmp" 10 6)
  batch(--size 20x10 --same --silence z.bmp)
  expect_rc(0)
  expect_bmp("${WORK}/z.bmp" 20 10)
endif()
