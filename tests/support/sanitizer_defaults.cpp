// Linked into every test program. The font libraries keep their caches until
// the process ends; LeakSanitizer would report those as leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpango-1.0.so\nleak:libpangoft2-1.0.so\n"
         "leak:libcairo.so\nleak:libharfbuzz.so\n";
}
