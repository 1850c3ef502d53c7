// SPDX-License-Identifier: Apache-2.0
// Hands one request to travix and waits for its response: the exchange as a point of sale does it.
//   java SendRequest REQUEST_FOLDER RESPONSE_FOLDER REQUEST_FILE [TIMEOUT_SECONDS]
// Prints the response's lines; exit 0 approved, 1 refused by the network, 2 travix's own error,
// 3 no response in time.
import java.nio.charset.Charset;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.util.List;

public class SendRequest {
  static final String REQUEST_NAME = "intpos.001";  // "Arquivo TRN" in travix's settings
  static final Charset CP1252 = Charset.forName("windows-1252");

  public static void main(String[] args) throws Exception {
    System.exit(run(args));
  }

  static int run(String[] args) throws Exception {
    Path request = Paths.get(args[0], REQUEST_NAME);
    Path response = Paths.get(args[1], REQUEST_NAME);
    double timeout = args.length > 3 ? Double.parseDouble(args[3]) : 75.0;

    // 1. A response of this name still there is the last sale's: remove it first.
    Files.deleteIfExists(response);
    if (Files.exists(request)) {
      System.err.println("a request is still waiting in " + request);
      return 2;
    }

    // 2. Write the whole request under a name travix does not look for, then rename it into place.
    StringBuilder text = new StringBuilder();
    for (String line : Files.readAllLines(Paths.get(args[2]), CP1252)) text.append(line).append("\r\n");
    Path work = Paths.get(args[0], "pdv-" + ProcessHandle.current().pid() + ".new");
    Files.write(work, text.toString().getBytes(CP1252));
    Files.move(work, request, StandardCopyOption.ATOMIC_MOVE);

    // 3. Wait for the response; it appears whole.
    long deadline = System.nanoTime() + (long) (timeout * 1e9);
    while (!Files.exists(response)) {
      if (System.nanoTime() > deadline) {
        // 5. Unclaimed: take the request back. Claimed: its response will still come.
        try {
          Files.delete(request);
          System.err.println("no response: travix did not take the request");
        } catch (NoSuchFileException e) {
          System.err.println("no response yet: remove it when it comes, before the next request");
        }
        return 3;
      }
      Thread.sleep(100);
    }
    List<String> answer = Files.readAllLines(response, CP1252);
    // 4. Remove the response once read.
    Files.delete(response);

    String code = "";
    for (String line : answer) {
      System.out.println(line);
      if (line.startsWith("009-000=")) code = line.substring(8);
    }
    if (code.isEmpty() || code.startsWith("-")) return 2;
    return code.matches("0+") ? 0 : 1;
  }
}
