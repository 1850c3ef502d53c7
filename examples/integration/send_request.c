// SPDX-License-Identifier: Apache-2.0
// Hands one request to travix and waits for its response: the exchange as a point of sale does it.
//   send_request REQUEST_FOLDER RESPONSE_FOLDER REQUEST_FILE [TIMEOUT_SECONDS]
// Prints the response's lines; exit 0 approved, 1 refused by the network, 2 travix's own error,
// 3 no response in time. Standard C only (on Windows, rename fails when the target exists; here the
// request name is checked first).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#ifdef _WIN32
#include <process.h>
#include <windows.h>
#define SLEEP_MS(ms) Sleep(ms)
#define PID() _getpid()
#else
#include <unistd.h>
#define SLEEP_MS(ms) usleep((ms) * 1000)
#define PID() getpid()
#endif

#define REQUEST_NAME "intpos.001" /* "Arquivo TRN" in travix's settings */

static int exists(const char* path) {
  FILE* f = fopen(path, "rb");
  if (f) fclose(f);
  return f != NULL;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: send_request REQUEST_FOLDER RESPONSE_FOLDER REQUEST_FILE [TIMEOUT_SECONDS]\n");
    return 64;
  }
  const double timeout = argc > 4 ? atof(argv[4]) : 75.0;
  char request[4096], response[4096], work[4096], line[4096];
  snprintf(request, sizeof request, "%s/%s", argv[1], REQUEST_NAME);
  snprintf(response, sizeof response, "%s/%s", argv[2], REQUEST_NAME);
  snprintf(work, sizeof work, "%s/pdv-%d.new", argv[1], (int)PID());

  /* 1. A response of this name still there is the last sale's: remove it first. */
  remove(response);
  if (exists(request)) {
    fprintf(stderr, "a request is still waiting in %s\n", request);
    return 2;
  }

  /* 2. Write the whole request under a name travix does not look for, then rename it into place. */
  FILE* in = fopen(argv[3], "rb");
  FILE* out = fopen(work, "wb");
  if (!in || !out) {
    fprintf(stderr, "cannot read %s or write %s\n", argv[3], work);
    return 2;
  }
  while (fgets(line, sizeof line, in)) {
    line[strcspn(line, "\r\n")] = '\0';
    fprintf(out, "%s\r\n", line);
  }
  fclose(in);
  if (fclose(out) != 0 || rename(work, request) != 0) {
    fprintf(stderr, "cannot hand over the request\n");
    remove(work);
    return 2;
  }

  /* 3. Wait for the response; it appears whole. */
  const time_t deadline = time(NULL) + (time_t)(timeout + 0.999);
  FILE* answer;
  while ((answer = fopen(response, "rb")) == NULL) {
    if (time(NULL) >= deadline) {
      /* 5. Unclaimed: take the request back. Claimed: its response will still come. */
      if (remove(request) == 0) {
        fprintf(stderr, "no response: travix did not take the request\n");
      } else {
        fprintf(stderr, "no response yet: remove it when it comes, before the next request\n");
      }
      return 3;
    }
    SLEEP_MS(100);
  }
  char code[64] = "";
  while (fgets(line, sizeof line, answer)) {
    line[strcspn(line, "\r\n")] = '\0';
    printf("%s\n", line);
    if (strncmp(line, "009-000=", 8) == 0) snprintf(code, sizeof code, "%s", line + 8);
  }
  fclose(answer);
  /* 4. Remove the response once read. */
  remove(response);

  if (code[0] == '\0' || code[0] == '-') return 2;
  return strspn(code, "0") == strlen(code) ? 0 : 1;
}
