# IBM Z: big-endian, with an unsigned char.
set(ZEL_TRIPLE s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
