#include "testsupport/board_writer.h"
