// Diagnostics: printk and the RTOS log. Never the user's console.
//
// Each log line carries its level and module name. LOG_MODULE_REGISTER(name) names the module of
// the file that uses LOG_ERR/LOG_WRN/LOG_INF/LOG_DBG.
#pragma once

#include <stdarg.h>

void printk(const char *format, ...) __attribute__((format(printf, 1, 2)));
void vprintk(const char *format, va_list args);

enum lk_log_level { LK_LOG_ERR = 1, LK_LOG_WRN = 2, LK_LOG_INF = 3, LK_LOG_DBG = 4 };

void lk_log(int level, const char *module, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

#define LOG_MODULE_REGISTER(name, ...) [[maybe_unused]] static const char lk_log_module_name[] = #name
#define LOG_ERR(...) lk_log(LK_LOG_ERR, lk_log_module_name, __VA_ARGS__)
#define LOG_WRN(...) lk_log(LK_LOG_WRN, lk_log_module_name, __VA_ARGS__)
#define LOG_INF(...) lk_log(LK_LOG_INF, lk_log_module_name, __VA_ARGS__)
#define LOG_DBG(...) lk_log(LK_LOG_DBG, lk_log_module_name, __VA_ARGS__)
