// SPDX-License-Identifier: Apache-2.0
// The physical minimum of serving one request, what bench/floor_compare measures travix against:
// woken by inotify when the request is renamed into the request folder, it claims it by renaming
// it to ".tmp", reads it, makes the same libcurl POST of travix's own envelope (recorded from
// travix in the same run) on a fresh connection, reads the whole answer, writes travix's own
// response bytes to a ".wrk" file, flushes it to the disk, renames it into place and deletes the
// claimed request. Idle, it wakes once a second, as travix's timer does.
//   travix_floor REQ_DIR RESP_DIR REQUEST_NAME URL ENVELOPE_FILE RESPONSE_FILE CONTENT_TYPE SOAPACTION
// Ends on SIGTERM or SIGINT.
#include <curl/curl.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

static volatile sig_atomic_t stop_now = 0;
static void on_signal(int sig) {
  (void)sig;
  stop_now = 1;
}

struct buffer {
  char* data;
  size_t size;
  size_t room;
};

static int load(const char* path, struct buffer* b) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return -1;
  }
  if ((size_t)st.st_size + 1 > b->room) {
    free(b->data);
    b->room = (size_t)st.st_size + 1;
    b->data = malloc(b->room);
    if (!b->data) {
      close(fd);
      return -1;
    }
  }
  b->size = 0;
  for (;;) {
    ssize_t n = read(fd, b->data + b->size, b->room - b->size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    b->size += (size_t)n;
    if (b->size == b->room) break;
  }
  close(fd);
  return 0;
}

static size_t collect(char* ptr, size_t size, size_t count, void* user) {
  struct buffer* b = user;
  size_t n = size * count;
  if (b->size + n > b->room) {
    size_t room = b->room ? b->room : 16384;
    while (room < b->size + n) room *= 2;
    char* grown = realloc(b->data, room);
    if (!grown) return 0;
    b->data = grown;
    b->room = room;
  }
  memcpy(b->data + b->size, ptr, n);
  b->size += n;
  return n;
}

int main(int argc, char** argv) {
  if (argc != 9) {
    fprintf(stderr,
            "usage: travix_floor REQ_DIR RESP_DIR REQUEST_NAME URL ENVELOPE_FILE RESPONSE_FILE CONTENT_TYPE SOAPACTION\n");
    return 2;
  }
  const char* req_dir = argv[1];
  const char* resp_dir = argv[2];
  const char* name = argv[3];
  const char* url = argv[4];
  struct buffer envelope = {0}, response = {0}, request = {0}, answer = {0};
  if (load(argv[5], &envelope) != 0 || load(argv[6], &response) != 0) {
    fprintf(stderr, "travix_floor: cannot read %s or %s\n", argv[5], argv[6]);
    return 1;
  }
  char content_type[512], soap_action[512];
  snprintf(content_type, sizeof content_type, "Content-Type: %s", argv[7]);
  snprintf(soap_action, sizeof soap_action, "SOAPAction: %s", argv[8]);

  char request_path[4096], claimed_path[4096], work_path[4096], published_path[4096];
  snprintf(request_path, sizeof request_path, "%s/%s", req_dir, name);
  snprintf(claimed_path, sizeof claimed_path, "%s/%.*s.tmp", req_dir, (int)(strrchr(name, '.') - name), name);
  snprintf(work_path, sizeof work_path, "%s/%.*s.wrk", resp_dir, (int)(strrchr(name, '.') - name), name);
  snprintf(published_path, sizeof published_path, "%s/%s", resp_dir, name);

  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_signal;
  sigaction(SIGTERM, &sa, NULL);
  sigaction(SIGINT, &sa, NULL);

  curl_global_init(CURL_GLOBAL_DEFAULT);
  int watch = inotify_init1(IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, req_dir, IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
    perror("travix_floor: inotify");
    return 1;
  }
  printf("ready\n");
  fflush(stdout);
  char events[4096] __attribute__((aligned(__alignof__(struct inotify_event))));
  while (!stop_now) {
    struct pollfd p = {watch, POLLIN, 0};
    int ready = poll(&p, 1, 1000);
    if (ready <= 0) continue;  // the one-second tick, or a signal
    ssize_t got = read(watch, events, sizeof events);
    int wanted = 0;
    for (char* at = events; got > 0 && at < events + got;) {
      const struct inotify_event* e = (const struct inotify_event*)at;
      if (e->len && strcmp(e->name, name) == 0) wanted = 1;
      at += sizeof *e + e->len;
    }
    if (!wanted) continue;

    if (rename(request_path, claimed_path) != 0) continue;
    if (load(claimed_path, &request) != 0) continue;

    CURL* curl = curl_easy_init();
    struct curl_slist* headers = curl_slist_append(NULL, content_type);
    headers = curl_slist_append(headers, "Expect:");
    headers = curl_slist_append(headers, soap_action);
    answer.size = 0;
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, envelope.data);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)envelope.size);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (curl_easy_perform(curl) != CURLE_OK) fprintf(stderr, "travix_floor: the POST failed\n");
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);

    int fd = open(work_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) continue;
    size_t done = 0;
    while (done < response.size) {
      ssize_t n = write(fd, response.data + done, response.size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += (size_t)n;
    }
    fsync(fd);
    close(fd);
    rename(work_path, published_path);
    unlink(claimed_path);
  }
  close(watch);
  curl_global_cleanup();
  free(envelope.data);
  free(response.data);
  free(request.data);
  free(answer.data);
  return 0;
}
