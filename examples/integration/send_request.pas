{ SPDX-License-Identifier: Apache-2.0 }
{ Hands one request to travix and waits for its response: the exchange as a point of sale does it.
    send_request REQUEST_FOLDER RESPONSE_FOLDER REQUEST_FILE [TIMEOUT_SECONDS]
  Prints the response's lines; exit 0 approved, 1 refused by the network, 2 travix's own error,
  3 no response in time. The request file is taken as bytes (Windows-1252) and given CR LF ends. }
program send_request;

{$mode objfpc}{$H+}

uses
  SysUtils, Classes;

const
  RequestName = 'intpos.001'; { "Arquivo TRN" in travix's settings }

var
  RequestPath, ResponsePath, WorkPath, Code, Line: string;
  Lines, Answer: TStringList;
  Timeout: Double;
  Deadline: TDateTime;
  I: Integer;

begin
  if ParamCount < 3 then
  begin
    WriteLn(StdErr, 'usage: send_request REQUEST_FOLDER RESPONSE_FOLDER REQUEST_FILE [TIMEOUT_SECONDS]');
    Halt(64);
  end;
  RequestPath := IncludeTrailingPathDelimiter(ParamStr(1)) + RequestName;
  ResponsePath := IncludeTrailingPathDelimiter(ParamStr(2)) + RequestName;
  Timeout := 75;
  if ParamCount > 3 then Timeout := StrToFloat(ParamStr(4));

  { 1. A response of this name still there is the last sale's: remove it first. }
  if FileExists(ResponsePath) then DeleteFile(ResponsePath);
  if FileExists(RequestPath) then
  begin
    WriteLn(StdErr, 'a request is still waiting in ', RequestPath);
    Halt(2);
  end;

  { 2. Write the whole request under a name travix does not look for, then rename it into place. }
  Lines := TStringList.Create;
  Lines.LoadFromFile(ParamStr(3));
  Lines.LineBreak := #13#10;
  WorkPath := IncludeTrailingPathDelimiter(ParamStr(1)) + 'pdv-' + IntToStr(GetProcessID) + '.new';
  Lines.SaveToFile(WorkPath);
  Lines.Free;
  if not RenameFile(WorkPath, RequestPath) then
  begin
    WriteLn(StdErr, 'cannot hand over the request');
    DeleteFile(WorkPath);
    Halt(2);
  end;

  { 3. Wait for the response; it appears whole. }
  Deadline := Now + Timeout / SecsPerDay;
  while not FileExists(ResponsePath) do
  begin
    if Now > Deadline then
    begin
      { 5. Unclaimed: take the request back. Claimed: its response will still come. }
      if DeleteFile(RequestPath) then
        WriteLn(StdErr, 'no response: travix did not take the request')
      else
        WriteLn(StdErr, 'no response yet: remove it when it comes, before the next request');
      Halt(3);
    end;
    Sleep(100);
  end;
  Answer := TStringList.Create;
  Answer.LoadFromFile(ResponsePath);
  { 4. Remove the response once read. }
  DeleteFile(ResponsePath);

  Code := '';
  for I := 0 to Answer.Count - 1 do
  begin
    Line := Answer[I];
    WriteLn(Line);
    if Copy(Line, 1, 8) = '009-000=' then Code := Copy(Line, 9, MaxInt);
  end;
  Answer.Free;
  if (Code = '') or (Code[1] = '-') then Halt(2);
  if StringReplace(Code, '0', '', [rfReplaceAll]) = '' then Halt(0);
  Halt(1);
end.
