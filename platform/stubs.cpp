// Placeholder bodies; replaced by the real services.
#include <stdexcept>
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/serial.h"
