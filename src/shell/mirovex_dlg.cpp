#include "shell/mirovex_dlg.h"
