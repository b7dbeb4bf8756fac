#pragma once
// Typed variables: TCustomVariable, a named value with a run-time type, typed reads and
// writes, conversions and in-place operators (self is the left operand and receives the
// result); TVariable, its one implementation; TVarList, an owning list of variables (the
// base of a grid row). A failed conversion raises EScriptException with a TVariableError
// and the text "Illegal type conversion on " + Name; a failed operation leaves self
// unchanged (MakeNumeric may already have converted an operand). Window thread only.
#include "platform/core/DateTime.h"
#include "vantrel/ui/grid/Errors.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class TVarType : uint8_t { Null = 0, Boolean = 1, Integer = 2, Float = 3, DateTime = 4, String = 5 };

class TCustomVariable {
  public:
    using TNotifyEvent = std::function<void(TCustomVariable* sender)>;

    explicit TCustomVariable(std::string name = {}) : Name(std::move(name)) {}
    virtual ~TCustomVariable() = default;
    TCustomVariable(const TCustomVariable&) = delete;
    TCustomVariable& operator=(const TCustomVariable&) = delete;

    std::string Name;
    TVarType VarType = TVarType::Null;
    TNotifyEvent OnChange;

    virtual bool AsBoolean() const = 0;
    virtual plat::TDateTime AsDateTime() const = 0;
    virtual double AsFloat() const = 0;
    virtual int32_t AsInteger() const = 0;
    virtual bool IsNull() const = 0;
    virtual void SetAsBoolean(bool value) = 0;
    virtual void SetAsDateTime(plat::TDateTime value) = 0;
    virtual void SetAsFloat(double value) = 0;
    virtual void SetAsInteger(int32_t value) = 0;
    virtual void Clear() = 0;
    // 0 … 5; other values change nothing. ConvertTo(0) fires no OnChange.
    virtual void ConvertTo(int type) = 0;
    virtual std::string AsString() const = 0;
    virtual void SetAsString(const std::string& value) = 0;
    virtual void Assign(const TCustomVariable& source) = 0;

    virtual void OrWith(TCustomVariable& other);
    virtual void AndWith(TCustomVariable& other);
    virtual void XorWith(TCustomVariable& other);
    virtual void NumEqual(TCustomVariable& other);
    virtual void NumNotEqual(TCustomVariable& other);
    virtual void NumLess(TCustomVariable& other);
    virtual void NumGreater(TCustomVariable& other);
    virtual void NumLessOrEqual(TCustomVariable& other);
    virtual void NumGreaterOrEqual(TCustomVariable& other);
    virtual void Add(TCustomVariable& other);
    virtual void Subtract(TCustomVariable& other);
    virtual void Multiply(TCustomVariable& other);
    virtual void Divide(TCustomVariable& other);
    virtual void IntDivide(TCustomVariable& other);
    virtual void Modulo(TCustomVariable& other);
    virtual void StrEqual(TCustomVariable& other);
    virtual void StrNotEqual(TCustomVariable& other);
    virtual void StrLess(TCustomVariable& other);
    virtual void StrGreater(TCustomVariable& other);
    virtual void StrLessOrEqual(TCustomVariable& other);
    virtual void StrGreaterOrEqual(TCustomVariable& other);
    virtual void Concat(TCustomVariable& other);
    // A string value becomes an integer, or else a float; other types stay.
    virtual void MakeNumeric() = 0;

  protected:
    [[noreturn]] void ConversionError() const;
    [[noreturn]] void OperationError(const char* what) const;

  private:
    enum class Cmp { Eq, Ne, Lt, Gt, Le, Ge };
    // Whether a three-way result (an ordering, or a compare()-style int) meets op.
    template <class Order>
    static bool Holds(Order c, Cmp op);
    void NumCompare(TCustomVariable& other, Cmp op);
    void StrCompare(TCustomVariable& other, Cmp op);
    enum class Arith { Add, Sub, Mul, Div };
    void Arithmetic(TCustomVariable& other, Arith op);
};

class TVariable : public TCustomVariable {
  public:
    using TCustomVariable::TCustomVariable;

    bool AsBoolean() const override;
    plat::TDateTime AsDateTime() const override;
    double AsFloat() const override;
    int32_t AsInteger() const override;
    bool IsNull() const override { return VarType == TVarType::Null; }
    void SetAsBoolean(bool value) override;
    void SetAsDateTime(plat::TDateTime value) override;
    void SetAsFloat(double value) override;
    void SetAsInteger(int32_t value) override;
    void Clear() override;
    void ConvertTo(int type) override;
    std::string AsString() const override;
    void SetAsString(const std::string& value) override;
    void Assign(const TCustomVariable& source) override;
    void MakeNumeric() override;

  private:
    void Changed() {
        if (OnChange) OnChange(this);
    }
    // A float to 32 bits, halves to even; NaN, infinities and values outside 32 bits
    // are a conversion error, not an undefined cast.
    int32_t RoundToInt(double v) const;

    bool FBoolean = false;
    int32_t FInteger = 0;
    double FFloat = 0;
    plat::TDateTime FDateTime = 0;
    std::string FString;
};

class TVarList {
  public:
    TVarList() = default;
    virtual ~TVarList() = default;
    TVarList(const TVarList&) = delete;
    TVarList& operator=(const TVarList&) = delete;

    TVariable* Add(const std::string& name);
    void Append(std::unique_ptr<TCustomVariable> v) { Items.push_back(std::move(v)); }
    void Delete(int index);
    int Count() const { return static_cast<int>(Items.size()); }
    TCustomVariable* Item(int index) const { return Items.at(static_cast<size_t>(index)).get(); }

  protected:
    std::vector<std::unique_ptr<TCustomVariable>> Items;
};
