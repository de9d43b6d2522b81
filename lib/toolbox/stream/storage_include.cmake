# Where <storage/storage.h> comes from: the storage client once it is there, the stand-in of the
# test support until then.
if(EXISTS ${CMAKE_SOURCE_DIR}/applications/services/storage/storage.h)
    set(TOOLBOX_STORAGE_INCLUDE ${CMAKE_SOURCE_DIR}/applications/services)
else()
    set(TOOLBOX_STORAGE_INCLUDE ${CMAKE_SOURCE_DIR}/lib/toolbox/stream/tests/support/standin)
endif()
