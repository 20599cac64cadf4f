  // ---------------------------------------------------------------------------------
  // dpi

  // Rounds halves away from zero, as the shell does (Math.round sends -2.5 to -2).
  const roundAway = (n) => Math.sign(n) * Math.round(Math.abs(n));

  // A pair of numbers of one kind, made from (a, b), {a, b} or {Kind: {a, b}}.
  function readPair(args, kind, first, second) {
    if (args.length === 1 && args[0] !== null && typeof args[0] === 'object') {
      const object = kind in args[0] ? args[0][kind] : args[0];
      return [object[first], object[second]];
    }
    return [args[0], args[1]];
  }

  function withBridgeForm(Class, form) {
    defineMethods(Class.prototype, {
      [SERIALIZE_TO_IPC_FN]: form,
      toJSON() {
        return this[SERIALIZE_TO_IPC_FN]();
      },
    });
  }

  class LogicalSize {
    constructor(...args) {
      this.type = 'Logical';
      [this.width, this.height] = readPair(args, 'Logical', 'width', 'height');
    }

    toPhysical(scaleFactor) {
      return new PhysicalSize(this.width * scaleFactor, this.height * scaleFactor);
    }

    round() {
      return new LogicalSize(roundAway(this.width), roundAway(this.height));
    }
  }

  class PhysicalSize {
    constructor(...args) {
      this.type = 'Physical';
      [this.width, this.height] = readPair(args, 'Physical', 'width', 'height');
    }

    toLogical(scaleFactor) {
      return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor);
    }

    round() {
      return new PhysicalSize(roundAway(this.width), roundAway(this.height));
    }
  }

  class LogicalPosition {
    constructor(...args) {
      this.type = 'Logical';
      [this.x, this.y] = readPair(args, 'Logical', 'x', 'y');
    }

    toPhysical(scaleFactor) {
      return new PhysicalPosition(this.x * scaleFactor, this.y * scaleFactor);
    }

    round() {
      return new LogicalPosition(roundAway(this.x), roundAway(this.y));
    }
  }

  class PhysicalPosition {
    constructor(...args) {
      this.type = 'Physical';
      [this.x, this.y] = readPair(args, 'Physical', 'x', 'y');
    }

    toLogical(scaleFactor) {
      return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor);
    }

    round() {
      return new PhysicalPosition(roundAway(this.x), roundAway(this.y));
    }
  }

  function sizeForm() {
    return { width: this.width, height: this.height };
  }
  function positionForm() {
    return { x: this.x, y: this.y };
  }
  withBridgeForm(LogicalSize, sizeForm);
  withBridgeForm(PhysicalSize, sizeForm);
  withBridgeForm(LogicalPosition, positionForm);
  withBridgeForm(PhysicalPosition, positionForm);

  // One size of either kind, for commands that take both.
  class Size {
    constructor(size) {
      this.size = size;
    }

    toLogical(scaleFactor) {
      return this.size instanceof LogicalSize ? this.size : this.size.toLogical(scaleFactor);
    }

    toPhysical(scaleFactor) {
      return this.size instanceof PhysicalSize ? this.size : this.size.toPhysical(scaleFactor);
    }
  }
  withBridgeForm(Size, function () {
    return { [this.size.type]: { width: this.size.width, height: this.size.height } };
  });

  class Position {
    constructor(position) {
      this.position = position;
    }

    toLogical(scaleFactor) {
      return this.position instanceof LogicalPosition
        ? this.position : this.position.toLogical(scaleFactor);
    }

    toPhysical(scaleFactor) {
      return this.position instanceof PhysicalPosition
        ? this.position : this.position.toPhysical(scaleFactor);
    }
  }
  withBridgeForm(Position, function () {
    return { [this.position.type]: { x: this.position.x, y: this.position.y } };
  });

  const asSize = (size) => (size instanceof Size ? size : new Size(size));
  const asPosition = (position) => (position instanceof Position ? position : new Position(position));

  const dpiClasses = { LogicalPosition, LogicalSize, PhysicalPosition, PhysicalSize, Position, Size };
  const dpi = namespace(dpiClasses);

