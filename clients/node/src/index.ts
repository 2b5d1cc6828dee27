export { ExitStatus } from "./child";
export { LineSplitter } from "./lines";
export { Dictation, ListenError, ListenErrorCode, ListenOptions, SpeechLine, listen, parseSpeechLine } from "./speech";
export {
  Command,
  Injector,
  InjectorError,
  InjectorOptions,
  KeyName,
  Modifier,
  MouseButton,
  encodeCommand,
  injector,
} from "./input";
