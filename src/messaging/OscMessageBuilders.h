#pragma once

// Every builder of the system's messages, by family.
#include "ControlMessages.h"
#include "HardwareMessages.h"
#include "HeadphoneSensitivity.h"
#include "Quaternion.h"
#include "UserChannelMessages.h"
