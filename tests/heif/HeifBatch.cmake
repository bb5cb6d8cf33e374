# pictrim-batch over HEIF files, through the console runner's own helpers:
#   cmake -DBATCH=exe -DEMULATOR=a|b -DHEIF=fixtures -DWORK=dir -P HeifBatch.cmake
# Folders give their HEIF files by each of the four names, the collision check knows
# photo.heic and photo.jpg, --no-orient keeps a turned file's stored pixels, an HDR file
# gets its line.
set(CASE heif)
include(${CMAKE_CURRENT_LIST_DIR}/../cli/BatchRun.cmake)
if(NOT EXISTS "${HEIF}/list.txt")
  message("SKIPPED: no HEIF fixtures in \"${HEIF}\" (the Windows build reads the host build's)")
  return()
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/in" "${WORK}/out" "${WORK}/pair")
file(COPY_FILE "${HEIF}/heic-irot90.heic" "${WORK}/in/IMG_0001.HEIC")
file(COPY_FILE "${HEIF}/heic-420-8.heic" "${WORK}/in/b.heif")
file(COPY_FILE "${HEIF}/camera-422-10.hif" "${WORK}/in/c.hif")
file(COPY_FILE "${HEIF}/avif-10.avif" "${WORK}/in/d.avif")
file(WRITE "${WORK}/in/notes.txt" "not a picture")

batch(--zoom 0.5 --dest out --quiet in)
expect_rc(0)
expect_bmp("${WORK}/out/IMG_0001.bmp" 32 48)
expect_bmp("${WORK}/out/b.bmp" 48 32)
expect_bmp("${WORK}/out/c.bmp" 48 32)
expect_bmp("${WORK}/out/d.bmp" 48 32)
file(GLOB written RELATIVE "${WORK}/out" "${WORK}/out/*")
list(LENGTH written count)
if(NOT count EQUAL 4)
  fail("out holds ${written}")
endif()

# The boxes say how the picture is turned; --no-orient keeps the stored pixels.
batch(--zoom 0.5 --dest pair --no-orient --quiet in/IMG_0001.HEIC)
expect_rc(0)
expect_bmp("${WORK}/pair/IMG_0001.bmp" 48 32)

# Two sources, one output name.
file(COPY_FILE "${HEIF}/heic-420-8.heic" "${WORK}/photo.heic")
file(COPY_FILE "${HEIF}/heic-444-8.heic" "${WORK}/photo.jpg")
batch(--zoom 1 --dest pair --format jpeg photo.heic photo.jpg)
expect_rc(2)
expect_contains("${err}" "photo.heic and photo.jpg would both be written to pair")

file(COPY_FILE "${HEIF}/heic-nclx-pq.heic" "${WORK}/pq.heic")
batch(--zoom 0.5 --dest out pq.heic)
expect_rc(0)
expect_line("${out}" "pq.heic: an HDR picture, converted as if it were SDR")
expect_bmp("${WORK}/out/pq.bmp" 48 32)

batch(--help)
expect_contains("${out}" "PNG, HEIC, HEIF, HIF, AVIF, WebP and TIFF pictures")
