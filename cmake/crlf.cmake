# Copies the text file INPUT to OUTPUT with Windows line ends (CRLF), which
# Notepad and the console's "type" show as lines; ends already CRLF stay so.
#
#   cmake -DINPUT=... -DOUTPUT=... -P crlf.cmake
file(READ ${INPUT} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
