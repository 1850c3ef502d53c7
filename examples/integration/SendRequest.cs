// SPDX-License-Identifier: Apache-2.0
// Hands one request to travix and waits for its response: the exchange as a point of sale does it.
//   SendRequest.exe REQUEST_FOLDER RESPONSE_FOLDER REQUEST_FILE [TIMEOUT_SECONDS]
// Prints the response's lines; exit 0 approved, 1 refused by the network, 2 travix's own error,
// 3 no response in time.
using System;
using System.Diagnostics;
using System.IO;
using System.Text;
using System.Threading;

public static class SendRequest
{
    const string RequestName = "intpos.001";  // "Arquivo TRN" in travix's settings

    public static int Main(string[] args)
    {
        // Windows-1252; on .NET Core register CodePagesEncodingProvider first.
        Encoding cp1252 = Encoding.GetEncoding(1252);
        string request = Path.Combine(args[0], RequestName);
        string response = Path.Combine(args[1], RequestName);
        double timeout = args.Length > 3 ? double.Parse(args[3], System.Globalization.CultureInfo.InvariantCulture) : 75.0;

        // 1. A response of this name still there is the last sale's: remove it first.
        if (File.Exists(response)) File.Delete(response);
        if (File.Exists(request))
        {
            Console.Error.WriteLine("a request is still waiting in " + request);
            return 2;
        }

        // 2. Write the whole request under a name travix does not look for, then rename it into place.
        var text = new StringBuilder();
        foreach (string line in File.ReadAllLines(args[2], cp1252)) text.Append(line).Append("\r\n");
        string work = Path.Combine(args[0], "pdv-" + Process.GetCurrentProcess().Id + ".new");
        File.WriteAllText(work, text.ToString(), cp1252);
        File.Move(work, request);  // fails rather than replace a request that is waiting

        // 3. Wait for the response; it appears whole.
        var clock = Stopwatch.StartNew();
        while (!File.Exists(response))
        {
            if (clock.Elapsed.TotalSeconds > timeout)
            {
                // 5. Unclaimed: take the request back. Claimed: its response will still come.
                if (File.Exists(request))
                {
                    File.Delete(request);
                    Console.Error.WriteLine("no response: travix did not take the request");
                }
                else
                {
                    Console.Error.WriteLine("no response yet: remove it when it comes, before the next request");
                }
                return 3;
            }
            Thread.Sleep(100);
        }
        string[] answer = File.ReadAllLines(response, cp1252);
        // 4. Remove the response once read.
        File.Delete(response);

        string code = "";
        foreach (string line in answer)
        {
            Console.WriteLine(line);
            if (line.StartsWith("009-000=")) code = line.Substring(8);
        }
        if (code.Length == 0 || code.StartsWith("-")) return 2;
        return code.Trim('0').Length == 0 ? 0 : 1;
    }
}
