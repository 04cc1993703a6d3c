#include "diag/error.h"

const std::map<ErrCode, ErrorInfo> errorDatabase = {};
GuardState* g_currentVM = nullptr;
void MerokError::setVM(GuardState* vm) { g_currentVM = vm; }
std::string MerokError::getMessage(int32_t, const std::string& d) { return d; }
void MerokError::runtime(int32_t, int32_t, const std::string&) {}
void MerokError::syntax(int32_t, int32_t, const std::string&) {}
void MerokError::type(int32_t, int32_t, const std::string&) {}
