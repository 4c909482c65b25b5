# 32-bit Arm with hardware floating point, as a 32-bit Raspberry Pi OS runs.
set(ZEL_TRIPLE arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
