#include "shell/about_dlg.h"
