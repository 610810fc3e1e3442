// Writes a board into a directory for tests and the sample board.
#pragma once
