# cmake -DOUT=file -DFIRST=a -DSECOND=b -P KivoConcat.cmake: OUT becomes
# FIRST followed by SECOND, byte for byte.
file(READ ${FIRST} first)
file(READ ${SECOND} second)
file(WRITE ${OUT} "${first}${second}")
