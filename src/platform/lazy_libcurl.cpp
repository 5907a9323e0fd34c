// libcurl, loaded when it is first called. Its dependencies (TLS stacks,
// Kerberos, LDAP, SSH...) take longer to load and initialize than a short
// program runs, and most runs of the console programs never speak HTTP or
// parse a URL. The programs are therefore not linked against libcurl: the
// functions below stand in for the ones the code calls, load
// "libcurl.so.4" on first use and forward to it. A libcurl function the code
// starts to call is added here (the link fails until it is).
//
// Not exported: libcurl, loaded with RTLD_LOCAL, keeps calling its own functions.

#define CURL_DISABLE_TYPECHECK  // the forwarding definitions, not the checking macros
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

void* libcurl() {
  static void* handle = [] {
    void* opened = ::dlopen("libcurl.so.4", RTLD_LAZY | RTLD_LOCAL);
    if (opened == nullptr) {
      // As the dynamic loader would have refused to start the program.
      std::fprintf(stderr, "libcurl.so.4 could not be loaded: %s\n", ::dlerror());
      std::abort();
    }
    return opened;
  }();
  return handle;
}

template <typename Function>
Function* resolve(const char* name) {
  void* symbol = ::dlsym(libcurl(), name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "libcurl.so.4 lacks %s\n", name);
    std::abort();
  }
  return reinterpret_cast<Function*>(symbol);
}

// The library's function of the same name as the calling stand-in.
#define MIREL_LIBCURL(name)                                       \
  static auto* const real = resolve<decltype(::name)>(#name); \
  (void)0

// The variadic setters take exactly one argument after the option: a long, a
// curl_off_t, an object pointer or a function pointer, each passed as one
// 64-bit integer word, so it is forwarded as such a word.
#define MIREL_ONE_VARIADIC_WORD(last) \
  va_list arguments;                  \
  va_start(arguments, last);          \
  void* word = va_arg(arguments, void*); \
  va_end(arguments)

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  MIREL_LIBCURL(curl_global_init);
  return real(flags);
}

CURL* curl_easy_init(void) {
  MIREL_LIBCURL(curl_easy_init);
  return real();
}

CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  MIREL_LIBCURL(curl_easy_setopt);
  MIREL_ONE_VARIADIC_WORD(option);
  return real(curl, option, word);
}

CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  MIREL_LIBCURL(curl_easy_getinfo);
  MIREL_ONE_VARIADIC_WORD(info);
  return real(curl, info, word);
}

CURLcode curl_easy_perform(CURL* curl) {
  MIREL_LIBCURL(curl_easy_perform);
  return real(curl);
}

void curl_easy_reset(CURL* curl) {
  MIREL_LIBCURL(curl_easy_reset);
  real(curl);
}

void curl_easy_cleanup(CURL* curl) {
  MIREL_LIBCURL(curl_easy_cleanup);
  real(curl);
}

const char* curl_easy_strerror(CURLcode code) {
  MIREL_LIBCURL(curl_easy_strerror);
  return real(code);
}

void curl_free(void* pointer) {
  MIREL_LIBCURL(curl_free);
  real(pointer);
}

CURLM* curl_multi_init(void) {
  MIREL_LIBCURL(curl_multi_init);
  return real();
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* curl) {
  MIREL_LIBCURL(curl_multi_add_handle);
  return real(multi, curl);
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* curl) {
  MIREL_LIBCURL(curl_multi_remove_handle);
  return real(multi, curl);
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  MIREL_LIBCURL(curl_multi_perform);
  return real(multi, running);
}

CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd extra[], unsigned int extra_count, int timeout_ms,
                          int* ready) {
  MIREL_LIBCURL(curl_multi_poll);
  return real(multi, extra, extra_count, timeout_ms, ready);
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
  MIREL_LIBCURL(curl_multi_info_read);
  return real(multi, left);
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
  MIREL_LIBCURL(curl_multi_cleanup);
  return real(multi);
}

CURLSH* curl_share_init(void) {
  MIREL_LIBCURL(curl_share_init);
  return real();
}

CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
  MIREL_LIBCURL(curl_share_setopt);
  MIREL_ONE_VARIADIC_WORD(option);
  return real(share, option, word);
}

CURLSHcode curl_share_cleanup(CURLSH* share) {
  MIREL_LIBCURL(curl_share_cleanup);
  return real(share);
}

const char* curl_share_strerror(CURLSHcode code) {
  MIREL_LIBCURL(curl_share_strerror);
  return real(code);
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
  MIREL_LIBCURL(curl_slist_append);
  return real(list, text);
}

void curl_slist_free_all(struct curl_slist* list) {
  MIREL_LIBCURL(curl_slist_free_all);
  real(list);
}

CURLU* curl_url(void) {
  MIREL_LIBCURL(curl_url);
  return real();
}

void curl_url_cleanup(CURLU* url) {
  MIREL_LIBCURL(curl_url_cleanup);
  real(url);
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* content, unsigned int flags) {
  MIREL_LIBCURL(curl_url_set);
  return real(url, part, content, flags);
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** content, unsigned int flags) {
  MIREL_LIBCURL(curl_url_get);
  return real(url, part, content, flags);
}

const char* curl_url_strerror(CURLUcode code) {
  MIREL_LIBCURL(curl_url_strerror);
  return real(code);
}

}  // extern "C"
