#include "Services/NotificationCenter.h"
